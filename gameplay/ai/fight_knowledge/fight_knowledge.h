// Fight knowledge: per focus creature (the player, say), one job a frame works out where each
// AI-controlled soldier should stand while it fights the focus and whether it sees its target:
// a hexagonal grid of navigation-tested cells around the focus, the cells each AI's zones allow,
// a solver that keeps the AIs apart and inside their zones, and a sight ray with an obstruction
// timer. Two 1 MiB buffers: readers see the last completed frame while the next one is computed.
//
//   static FightKnowledge holder;                         // the player's controller holds one
//   FightKnowledge_Kick(&holder, kick);                   // main thread, early in the frame
//   ...                                                   // the job runs beside the frame
//   FightKnowledge_WaitAndSwap(&holder);                  // main thread, later in the frame
//   const FightKnowledgeEntry* e = FightKnowledge_Find(&holder, soldierId);
//
// Frame order: the kick reads live soldiers on the main thread; between kick and wait the job
// reads only its frame, the previous frame and the navigation and collision worlds, which must
// not be stepped in between (the game's frame keeps physics and navigation updates outside that
// window). Every table lives in the frame's own buffer; nothing is freed but by the next kick.
#pragma once

#include "core/math/ranmar.h"
#include "core/math/vec4.h"
#include "core/memory/frame_stack.h"
#include "core/threads/job_group.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/pure/sorted_id_tables.h"
#include "lua/api/ai/lua_ai.h"
#include "nav/wyp_nav_query.h"

#include <cstddef>
#include <cstdint>

struct FightKnowledgeSettings {
    float CellSize;       // metres
    float TraversalLeash; // beyond it from its traversal segment a soldier is re-seeded
    int32_t GridRadius;   // n: 3n(n-1)+1 cells
    int32_t RefreshBudget;
    int32_t SolverIterations;
};
static_assert(sizeof(FightKnowledgeSettings) == 20);
/// The program's settings (1.0, 2.0, 16, 10, 5).
extern const FightKnowledgeSettings kFightKnowledgeSettings;

constexpr uint32_t kFightKnowledgeBufferBytes = 0x100000;
constexpr uint32_t kFightKnowledgeHeaderBytes = 704;
constexpr uint32_t kFightKnowledgeStorageBytes = 2 * kFightKnowledgeBufferBytes + 64;

// Flags of the position record and the fight-position record.
constexpr uint8_t kFkQuadrantMask = 0x0F;
constexpr uint8_t kFkQuadrantNone = 15;
constexpr uint8_t kFkCompanion = 0x10;
constexpr uint8_t kFkNotWaiting = 0x20;
constexpr uint8_t kFkReseed = 0x40;
// FightKnowledgeInput.flags
constexpr uint8_t kFkGeneratePosition = 1;
constexpr uint8_t kFkInhibitPosition = 2;

/// One soldier as the kick's gatherer reads it from the live game objects (main thread).
struct FightKnowledgeSoldier {
    uint64_t id;                      // GameObjectId
    const FightKnowledgeInput* input; // the goAI's record
    Vec4 position;                    // world
    Vec4 head;                        // its head joint, world
    uint64_t targetId;                // its move target (0: none)
    Vec4 targetHead;                  // zero without a target
    const void* self;                 // what its sight ray ignores (its game object)
    uint8_t companion;
    uint8_t notWaiting;         // not a waiting attacker of the focus
    uint8_t obstructionIgnored; // a move carries 0x40000
    uint8_t reseed;             // traversal state 4 or beyond the leash
};

struct FkSightQueryRecord {
    uint64_t targetId;
    Vec4 targetHead;
    const void* ignore; // the soldier's own object
    uint8_t pad[104];
    Vec4 head;
};
static_assert(sizeof(FkSightQueryRecord) == 160);

struct FkPositionRecord {
    Vec4 position;
    int32_t cellKey;
    uint8_t flags; // quadrant, companion, not waiting, re-seed
    uint8_t pad[11];
};
static_assert(sizeof(FkPositionRecord) == 32);

struct FkGridRecord {
    Vec4 centre; // y: the focus height when made
    int32_t key;
    int16_t r, q;
    uint16_t distance; // from the focus cell when made
    uint8_t pad[6];
};
static_assert(sizeof(FkGridRecord) == 32);

struct FkCellRecord {
    Vec4 position;
    uint64_t polygon; // 0: no navigation
    wypGraphClient* graph;
    uint8_t pad[16];
};
static_assert(sizeof(FkCellRecord) == 48);

struct FkReachRecord {
    Vec4 centre;
    uint8_t reachable;
    uint8_t pad[15];
};
static_assert(sizeof(FkReachRecord) == 32);

struct FkRefreshState {
    int32_t frame; // of the last refresh, 0: never
    uint8_t pending;
};

struct FkZoneResult {
    SortedIntSet* cells;
    int32_t best; // -1: none
    int32_t zone; // index in the input
};
struct FkZoneResults {
    FkZoneResult zones[4];
    int32_t count;
    uint8_t pad[4];
};
static_assert(sizeof(FkZoneResults) == 72);

struct FkFightPosition {
    Vec4 position;
    Vec4 displacement;
    Vec4 previousDisplacement;
    uint8_t contributions;
    uint8_t flags; // held quadrant, companion, not waiting
    uint8_t pad[14];
};
static_assert(sizeof(FkFightPosition) == 64);

struct FkSightRecord {
    float obstructionTime;
    uint8_t clear;
    uint8_t pad[3];
};
static_assert(sizeof(FkSightRecord) == 8);

struct FightKnowledgeEntry {
    Vec4 SeparatedPosition; // zero without a fight position
    float obstructionTime;
    uint8_t clearLineOfSight;
    uint8_t notObstructedTooLong;
    uint8_t pad[10];
};
static_assert(sizeof(FightKnowledgeEntry) == 32);

/// The job's collision ray (any thread while the world stands still): true on a hit, with the
/// hit object's GameObjectId. Null: every ray is clear.
using FightKnowledgeRayFn = bool (*)(Vec4 from, Vec4 to, const void* ignore, uint64_t* hitId);
/// The job's nearest navigation point; null: wypNavQuery over the navigation world.
using FightKnowledgeNearestFn = NavMeshLocation (*)(Vec4 at, Vec4 halfExtents,
                                                    const wypNavQueryFilter& filter);

struct FightKnowledgeKick {
    const void* fightSystem; // the focus's tFightSystem; null: no focus (nothing kicked)
    float tuning[3];         // [0] the obstruction threshold, seconds
    Vec4 focusPosition;
    const goAINavFilter* filter; // the focus's own; null: the default
    float dt;                    // the focus's frame time step
    uint32_t frameNumber;        // the global frame counter
    const FightKnowledgeSoldier* soldiers;
    int32_t soldierCount;
    FightKnowledgeRayFn castRay;
};

struct FightKnowledgeFrame {
    uint8_t valid;
    uint8_t kicked;
    uint8_t overflow; // the stack area ran out: the frame is not made current
    uint8_t ranInline;
    FrameStackAllocator stack;
    tb::Scheduler::JobGroup group;
    FrameStackAllocator* stackPointer;
    tb::Scheduler::JobGroup* groupPointer;
    FightKnowledgeSettings settings;
    float tuning[3];
    FightKnowledgeFrame* previous;
    Vec4 focusPosition;
    NavMeshLocation focusNav;
    goAINavFilter filter;
    float dt;
    uint32_t frameNumber;
    int32_t admitted; // soldiers the area had room for
    int32_t offered;
    int32_t solverPasses; // the solver's iterations this frame
    RanmarState* random;  // seeded at kick; the job draws only from it
    FightKnowledgeRayFn castRay;
    SortedIntMap* soldiers;       // u64 GameObjectId
    SortedIntMap* inputs;         // FightKnowledgeInput
    SortedIntMap* sightQueries;   // FkSightQueryRecord
    SortedIntMap* flags;          // u8[2]
    SortedIntMap* positions;      // FkPositionRecord
    SortedIntMap* zoneResults;    // FkZoneResults
    SortedIntMap* fightPositions; // FkFightPosition
    SortedIntMap* sight;          // FkSightRecord
    SortedIntMap* entries;        // FightKnowledgeEntry
    SortedIntSet* refreshList;
    SortedIntMap* grid;         // FkGridRecord
    SortedIntMap* refreshState; // FkRefreshState
    SortedIntMap* cells;        // FkCellRecord
    SortedIntMap* reach;        // FkReachRecord
};
static_assert(sizeof(FightKnowledgeFrame) <= kFightKnowledgeHeaderBytes);

class FightKnowledge {
public:
    /// Both buffers 64-aligned and zero (invalid), buffer 0 current.
    FightKnowledge();
    FightKnowledge(const FightKnowledge&) = delete;
    FightKnowledge& operator=(const FightKnowledge&) = delete;

    alignas(64) uint8_t storage[kFightKnowledgeStorageBytes];
    uint8_t* buffers[2];
    int32_t bufferSize;
    int32_t current;
};

/// Starts the next frame (main thread): false when nothing was kicked (no focus).
bool FightKnowledge_Kick(FightKnowledge* holder, const FightKnowledgeKick& kick);
/// When the next frame was kicked: waits for its job (helping), then makes it current unless its
/// area overflowed. Main thread.
void FightKnowledge_WaitAndSwap(FightKnowledge* holder);
void FightKnowledge_MarkNextValid(FightKnowledge* holder);
FightKnowledgeFrame* FightKnowledge_GetCurrent(FightKnowledge* holder);
FightKnowledgeFrame* FightKnowledge_GetNext(FightKnowledge* holder);
const FightKnowledgeFrame* FightKnowledge_GetCurrentIfValid(const FightKnowledge* holder);
/// The soldier's entry in the last completed frame, or null.
const FightKnowledgeEntry* FightKnowledge_Find(const FightKnowledge* holder, uint64_t id);
/// Its position record's position in the last completed frame, or (0, 0, 0, 1).
Vec4 FightKnowledge_GetSoldierPosition(const FightKnowledge* holder, uint64_t id);
/// The job's routine: the seven stages over the frame given as the job's data.
void FightKnowledge_Run(FightKnowledgeFrame* frame);

/// The nearest navigation point the stages use (the replacement below, else the navigation world).
NavMeshLocation FightKnowledge_NearestPoint(Vec4 at, Vec4 halfExtents, const wypNavQueryFilter& filter);
/// Replaces the nearest-point query (tests drive the job over a mesh of their own); null restores.
void FightKnowledge_SetNearestPoint(FightKnowledgeNearestFn fn);
/// The job's path query (corners into `corners`, their count); null: wypNav_FindPathOnMesh when
/// both ends share a mesh, then wypNav_FindPath.
using FightKnowledgePathFn = int32_t (*)(const NavMeshLocation& from, const NavMeshLocation& to,
                                         const wypNavQueryFilter& filter, NavMeshLocation* corners,
                                         int32_t capacity);
void FightKnowledge_SetPathQuery(FightKnowledgePathFn fn);
/// Whether a path from the cell's navigation point ends on the focus's polygon.
bool FightKnowledge_PathReaches(const NavMeshLocation& from, const NavMeshLocation& focus,
                                const wypNavQueryFilter& filter);

// The stages and their pieces, exposed for the tests.
int32_t FightKnowledge_SoldierKey(uint64_t id);
int32_t FightKnowledge_CellKey(int32_t r, int32_t q);
int32_t FightKnowledge_CellCount(int32_t n);
/// 0 (+x +z), 1 (+x -z), 3 (-x +z), 2 (-x -z) by the sign of p - origin.
int32_t Quadrant_Of(Vec4 origin, Vec4 p);
Vec4 Quadrant_PushInto(Vec4 origin, Vec4 p, int32_t kind);
/// How many cells a zone must offer for the radius, at most the grid's cell count.
int32_t ZoneConstraint_RequiredCells(float radius, float cellSize, int32_t gridCells);
/// True when p satisfies the constraint (held quadrant -1: none); else the push toward it.
bool ZoneConstraint_Resolve(const FightConstraint& c, Vec4 p, int32_t quadrant, RanmarState* random,
                            Vec4* displacement);
/// The copy the tables hold: every Position on its cell centre, every Forward flat and unit;
/// counts clamped to their arrays, values that are not finite (or beyond a million) made sane.
void FightKnowledge_PrepareInput(FightKnowledgeInput* out, const FightKnowledgeInput& in, float cellSize);
/// Bytes the frame's area must offer for the soldiers with the given number of zones.
size_t FightKnowledge_AreaNeed(int32_t soldiers, int32_t zones, int32_t gridCells);

void FightKnowledge_BuildGrid(FightKnowledgeFrame* f);
void FightKnowledge_ProjectCells(FightKnowledgeFrame* f);
void FightKnowledge_TestReachability(FightKnowledgeFrame* f, const wypNavQueryFilter& pathFilter);
void FightKnowledge_EvaluateZones(FightKnowledgeFrame* f);
void FightKnowledge_ResolvePositions(FightKnowledgeFrame* f);
void FightKnowledge_CheckLineOfSight(FightKnowledgeFrame* f);
void FightKnowledge_Publish(FightKnowledgeFrame* f);
/// The frame's checked bump: null (and the overflow flag) past its capacity.
void* FightKnowledge_Alloc(FightKnowledgeFrame* f, size_t size, uint32_t alignment);
SortedIntMap* FightKnowledge_NewMap(FightKnowledgeFrame* f, uint32_t valueSize, int32_t capacity);
SortedIntSet* FightKnowledge_NewSet(FightKnowledgeFrame* f, int32_t capacity);
/// A hash of every published entry and fight position (scheduling must not change it).
uint64_t FightKnowledge_OutputHash(const FightKnowledgeFrame* f);
