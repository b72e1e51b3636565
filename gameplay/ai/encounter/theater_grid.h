// The theater of operations: 288 candidate cells laid around a hero, projected onto the
// navigation mesh and connected along it, scored by tunable filters, searched for a path from
// the AI's own cell. Fixed sizes throughout (288 cells, 1000 walk steps, 25 path points); a job
// touches only its own record and reads the frame's snapshot, so one job per AI runs on any
// worker thread with that thread's navigation query.
//
//   TheaterOfOperationsData data;                     // per AI
//   data.params = &parameters; data.self = ai; data.target = hero;
//   TheaterOfOperations_Run(world, &data);            // build, evaluate, clear the request
//   if (data.result.flags & kTheaterPathExists) ... data.result.Position ...
#pragma once

#include <cstdint>

class dtNavMesh;
class dtQueryFilter;

constexpr int32_t kTheaterCells = 288;
constexpr int32_t kTheaterColumns = 24;
constexpr int32_t kTheaterRows = 12;
constexpr int32_t kTheaterPathPoints = 25;
constexpr int32_t kTheaterCandidates = 5;
constexpr int32_t kTheaterZonePoints = 32;
constexpr int32_t kNavWalkSteps = 1000;

// Cell flags.
constexpr uint8_t kTheaterInZone = 1u << 0;
constexpr uint8_t kTheaterNearZone = 1u << 1;
constexpr uint8_t kTheaterZoneEdge = 1u << 2;
constexpr uint8_t kTheaterEnemyTile = 1u << 3;
constexpr uint8_t kTheaterHeroTile = 1u << 4;
constexpr uint8_t kTheaterVisited = 1u << 5;

// Result flags.
constexpr uint8_t kTheaterPositionSet = 1u << 0;
constexpr uint8_t kTheaterFinalSet = 1u << 1;
constexpr uint8_t kTheaterPathExists = 1u << 2;
constexpr uint8_t kTheaterInsideZone = 1u << 3;
constexpr uint8_t kTheaterTargetInsideZone = 1u << 4;

struct TheaterCell {
    float position[4]; // x, 0, z, scale
    uint64_t polygon;
    const dtNavMesh* mesh;
    float height;
    float enemyDistance;
    float heroDistance;
    float targetDistance;
    float selfDistance;
    float weight;
    uint8_t flags;
    uint8_t links; // bit d: connected in direction d; 0: unusable
};

struct TheaterResult {
    float Position[4];
    float FinalPosition[4];
    float Path[kTheaterPathPoints][4];
    int32_t pathCount;
    float CurrentValue;
    float FinalValue;
    uint8_t flags;
};

struct tTheaterOfOperationsParameters {
    float TheaterScale = 1.0f;
    bool DebugNormalizeColors = true;
    bool UseOffCameraFilter = true;
    float OffCameraMultiplier = 0.0125f;
    bool UseCombatZoneFilter = true;
    float InCombatZoneMultiplier = 0.125f;
    float PenetratingCombatZoneMultiplier = 0.25f;
    float NearCombatZoneMultiplier = 0.375f;
    float NearCombatZoneDistance = 3.0f;
    bool UseEnemyDistanceFilter = true;
    float EnemyDistanceFilterVariance = 10.0f;
    bool UseHeroDistanceFilter = true;
    float HeroDistanceFilterOffset = 10.0f;
    float HeroDistanceFilterVariance = 550.0f;
    bool UseTargetDistanceFilter = false;
    float TargetDistanceFilterOffset = 10.0f;
    float TargetDistanceFilterVariance = 550.0f;
    bool UseSelfDistanceFilter = true;
    float SelfDistanceFilterVariance = 900.0f;
    bool UseHeroDirFilter = false;
    float HeroDirX = 0.0f;
    float HeroDirZ = -1.0f;
    float HeroDirFilterOffset = 10.0f;
    float HeroDirFilterVariance = 900.0f;
    bool UseCameraDirFilter = false;
    float CameraDirX = 0.0f;
    float CameraDirZ = -1.0f;
    float CameraDirFilterOffset = 10.0f;
    float CameraDirFilterVariance = 900.0f;
    bool UseCombatZoneAxisMajorFilter = false;
    float CombatZoneAxisMajorFilterOffset = 4.0f;
    float CombatZoneAxisMajorFilterVariance = 500.0f;
    bool UseCombatZoneAxisMinorFilter = false;
    float CombatZoneAxisMinorFilterOffset = 0.0f;
    float CombatZoneAxisMinorFilterVariance = 500.0f;
    bool UseConnectedComponents = true;
    float PathingWeightMultiplier = 80.0f;
    bool IgnoreEnemyTiles = true;
    float EnemyLeadTime = 0.321f;
    bool IgnoreHeroTile = true;
    float HeroLeadTime = 0.321f;
    float NearHeroDistance = 1.0f;
    float NearEnemyDistance = 1.0f;
    float ExcludeHostileDistance = 20.0f;
    float StartPositionOverrideWeight = 0.5f;
    uint8_t Flags = 0; // 1 include hostiles not in combat, 2 include dead ones
};

struct TheaterOfOperationsData {
    // The request (cleared once served).
    const tTheaterOfOperationsParameters* params;
    uint64_t self;
    uint64_t target;
    float goal[4];
    uint8_t useGoal;
    TheaterOfOperationsData* record;
    TheaterResult result;
    TheaterCell cells[kTheaterCells];
    uint32_t cellKeys[kTheaterCells];
    uint32_t lastKey;
    uint8_t hasLast;
    uint8_t gridValid;
};
/// All zero but each cell's position, which reads (0, 0, 0, 1).
void TheaterOfOperationsData_Init(TheaterOfOperationsData* data);

/// One creature of the frame's snapshot as the theater reads it.
struct TheaterCreature {
    uint64_t handle;
    float position[3];
    float axes[3][3]; // world x, y, z axes
    float velocity[3];
    float health;
    uint8_t team;
    float bodyRadius;
    bool hasBrain;
    uint64_t combatTarget; // the AI's combat target
    uint64_t moveTarget;   // the move system's target
};

/// A creature's two influence zones over every AI's grid (falloff 0 constant, 1 linear,
/// 2 quadratic).
struct TheaterInfluence {
    float position[3];
    float facing[3];
    bool coneEnabled;
    float coneAngle; // full angle, degrees
    float coneRadius;
    float coneValue;
    int32_t coneMode;
    bool circleEnabled;
    float circleRadius;
    float circleValue;
    int32_t circleMode;
};

struct TheaterNavPoint {
    bool found;
    float point[3];
    uint64_t polygon;
    const dtNavMesh* mesh;
};

/// What a job reads: the snapshot, the influence zones, the navigation and the camera.
struct TheaterJobWorld {
    const TheaterCreature* creatures;
    int32_t creatureCount;
    const TheaterInfluence* influences;
    int32_t influenceCount;
    /// The nearest mesh point within half-extents 10 (the thread's own query).
    TheaterNavPoint (*nearestPoint)(const float position[3], void* user);
    /// The filter of the walks between cells (all areas, include 0xFFFF).
    const dtQueryFilter* walkFilter;
    /// Null: nothing is off camera.
    bool (*sphereCulled)(const float centre[3], float radius, void* user);
    float cameraPosition[3];
    float cameraRotation[3][3]; // camera x, y, z axes in the world
    bool (*isHostile)(uint8_t heroTeam, uint8_t otherTeam, void* user);
    void* user;
};

// Grid layout.
/// The neighbour of a cell in direction d (0..7), -1 when there is none.
int32_t TheaterGrid_Neighbour(int32_t cell, int32_t direction);
constexpr int32_t TheaterGrid_Opposite(int32_t direction) {
    return (direction + 4) & 7;
}
/// The hexagon key of a point: cube coordinates with cell size s, low bytes (r << 8 | q).
uint32_t TheaterGrid_HexKey(float x, float z, float s);
/// Fills the cells around p; answers the index of the cell nearest p within 30 units, or -1.
int32_t TheaterGrid_Layout(float s, TheaterCell* cells, uint32_t* keys, const float p[3], float x0, float z0,
                           float height);
void TheaterGrid_MarkHeroTiles(const float point[3], TheaterCell* cells, float radius);
/// Breadth first from the start cell, linking cells the mesh walk joins.
void TheaterGrid_FloodFill(TheaterCell* cells, int32_t start, const dtQueryFilter& filter);

// Polygon geometry (x/z plane).
struct NavClip {
    float tEnter;
    float tExit;
    int32_t enterEdge; // -1: none
    int32_t exitEdge;  // -1: the end lies inside
};
/// Cyrus-Beck clip of start->end against a convex polygon of n corners (x, y, z each).
bool NavPoly_ClipSegment(const float* corners, int32_t n, const float start[3], const float end[3],
                         NavClip* out);
/// The height on the polygon at the point's x/z (fan over every corner), 0 off the polygon.
float NavPoly_SampleHeight(const float* corners, int32_t n, const float point[3]);
/// Walks polygon to polygon from `from` along start->end; true with the end's polygon when the
/// end is reached within 1000 steps.
bool NavPoly_WalkTo(const dtNavMesh* mesh, uint64_t from, const float start[3], const float end[3],
                    const dtQueryFilter& filter, uint64_t* endPolygon);

// Evaluation.
float TheaterCell_GetWeight(const TheaterCell& cell, const TheaterInfluence* influences, int32_t count);
void TheaterGrid_ExcludeTiles(TheaterCell* cells, bool ignoreEnemyTiles, bool ignoreHeroTile);
struct TheaterCandidates {
    int32_t cell[kTheaterCandidates];
    float key[kTheaterCandidates]; // ascending: the best (most negative... last) cell last
    int32_t count;
};
void TheaterGrid_TopCells(const TheaterCell* cells, const TheaterInfluence* influences,
                          int32_t influenceCount, TheaterCandidates* candidates, float* minimum);
/// A* over the links; bit 0 = a path. `path` gets the cells in travel order ended by -1.
uint32_t TheaterGrid_FindPath(const float self[3], const TheaterCell* cells,
                              const TheaterInfluence* influences, int32_t influenceCount,
                              const TheaterCandidates& candidates, int32_t (&path)[kTheaterPathPoints],
                              int32_t* startCell, float minimum, float pathingWeight);

/// The first job step.
void TheaterOfOperations_BuildGrid(const TheaterJobWorld& world, TheaterOfOperationsData* data);
/// The second job step.
void TheaterOfOperations_Evaluate(const TheaterJobWorld& world, TheaterOfOperationsData* data);
/// Serves a request: clear the result, build, evaluate, clear the request. Nothing without one.
void TheaterOfOperations_Run(const TheaterJobWorld& world, TheaterOfOperationsData* data);

inline constexpr const char* kTheaterNoDataMessage = "AI doesn't have a TheaterOfOperationsData";
inline constexpr const char* kTheaterUpdateArgumentMessage =
    "Expected parameter table as argument to AIUtil.TheaterOfOperationsUpdate!";
inline constexpr const char* kTheaterResultArgumentMessage =
    "Expected parameter table as argument to AIUtil.TheaterOfOperationsCalculateResult!";
