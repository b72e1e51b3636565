/*
 * Serves two kinds of AI query, theater of operations and follow point cloud, from a fixed table
 * with one record per asking AI. Script calls enter through the service table, which finds or
 * claims the record, hands out its request memory and fills its tweak copy. At the kick the
 * request hooks tell which creatures have work, and the job hooks copy the soldier snapshot into
 * scratch arrays and run the query into the same record. Scripts and jobs share the records
 * without a lock, so scripts must stay out between the kick and the wait.
 */
#include "app/services/world/ai_query_jobs.h"

#include "app/services/world/encounter_services.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameplay/ai/encounter/follow_point_cloud.h"
#include "gameplay/ai/encounter/theater_grid.h"
#include "gameplay/camera/camera_view.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/ai/lua_ai_util_jobs.h"
#include "nav/wyp_nav_query.h"
#include "nav/wyp_nav_world.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"

#include <recastnavigation/DetourNavMeshQuery.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int32_t kQueryRecords = 16;
constexpr int32_t kTheaterTweakAsset = 798;
constexpr int32_t kFollowTweakAsset = 797;
constexpr size_t kTweakNameBytes = 64;

// One AI's records. The request fields are written on the script's thread and read by the AI's
// jobs only between the kick and the wait, when the scripts do not run.
struct QueryRecord {
    // Object id of the AI that holds the record; 0 marks the record as free.
    uint64_t owner = 0;
    TheaterOfOperationsData theater;
    tTheaterOfOperationsParameters theaterTweak;
    FollowPointCloudMemory follow;
    dc::tAIFollowPointCloud followTweak;
    // The package record the cloud was copied from (null: the empty cloud) and, from the kick on,
    // the package data its arrays lie in.
    const void* followAsset = nullptr;
    WadDataView followView{};
    // The last name a failure was logged for, so a script asking every frame logs once.
    char loggedTheater[kTweakNameBytes] = {};
    char loggedFollow[kTweakNameBytes] = {};
};
std::unique_ptr<QueryRecord[]> g_records;
const tTheaterOfOperationsParameters kDefaultTheaterTweak{};
const dc::tAIFollowPointCloud kEmptyCloud{};

// Brings a record to its empty state for a new owner, or for none when owner is 0. Nothing of the
// former owner may stay behind, since a leftover request would be run for the new AI at the next
// kick.
void ResetRecord(QueryRecord* r, uint64_t owner) {
    r->owner = owner;
    TheaterOfOperationsData_Init(&r->theater);
    r->theaterTweak = kDefaultTheaterTweak;
    // Destroyed and built again in place, so each member gets its initial value. The two indices
    // are then set to -1, because 0 could name an entry.
    r->follow.~FollowPointCloudMemory();
    new (&r->follow) FollowPointCloudMemory{};
    r->follow.SelectedIndex = -1;
    r->follow.lastSelected = -1;
    r->followTweak = kEmptyCloud;
    r->followAsset = nullptr;
    r->followView = WadDataView{};
    r->loggedTheater[0] = r->loggedFollow[0] = '\0';
}

// The AI's record without making one (any thread while the records stay put).
QueryRecord* Find(uint64_t id) {
    // Free records carry owner 0, so an id of 0 has to be refused here or it would match the first
    // free one.
    if (g_records == nullptr || id == 0) return nullptr;
    for (int32_t i = 0; i < kQueryRecords; ++i)
        if (g_records[i].owner == id) return &g_records[i];
    return nullptr;
}

// The AI's record, given on its first ask; a record whose AI is gone is free again.
QueryRecord* RecordOf(goAI* ai) {
    const uint64_t id = LuaAI_ObjectId(ai);
    if (g_records == nullptr || id == 0) return nullptr;
    // The whole table is searched for the AI's own record before a free one is taken. A free
    // record may lie ahead of it, and claiming that one would give the AI two records and lose its
    // pending request.
    if (QueryRecord* r = Find(id)) return r;
    for (int32_t i = 0; i < kQueryRecords; ++i) {
        QueryRecord& r = g_records[i];
        // Skips records whose owner still resolves to an AI. If records 0 and 2 have living owners
        // and the owner of record 1 is gone, a new AI gets record 1. Nothing else reclaims records
        // while the services run, so a gone AI's record keeps its contents until it is needed.
        if (r.owner != 0 && AIRequest_ResolveAI(r.owner) != nullptr) continue;
        ResetRecord(&r, id);
        return &r;
    }
    // Without a record the AI gets null from TheaterData and FollowMemory, while the tweak
    // functions hand out the shared constants.
    tb::DebugPrintf("AI query records: all %d are taken; the AI gets none\n", kQueryRecords);
    return nullptr;
}

wadContext* PackageOf(goAI* ai) {
    return ai->creature != nullptr ? ai->creature->objectDataContext : nullptr;
}

// The named asset of the AI's package when the whole record lies in the package's data.
template <class T> const T* PackageRecord(goAI* ai, const char* name, int32_t type, bool* found) {
    // A null result has two causes, and found tells them apart for the log: no asset of that name,
    // or an asset whose record does not lie whole in the package data.
    const void* asset = Wad_FindAssetByName(name, PackageOf(ai), type);
    *found = asset != nullptr;
    return asset != nullptr ? WadDataView_Holding(asset).Record<T>(asset) : nullptr;
}

// Logs a failed tweak once per name in a row.
void NoteTweak(char* logged, const char* kind, const char* name, bool ok, bool found) {
    // A success forgets the remembered name, so a later failure of the same tweak is logged again.
    // Only the last name is kept: failing on A, then B, then A logs three times.
    if (ok) {
        logged[0] = '\0';
        return;
    }
    // Compares 63 characters because that is all the copy below can keep in its 64 bytes. Compared
    // whole, a longer name would never match its cut copy and would be logged on every ask.
    if (std::strncmp(logged, name, kTweakNameBytes - 1) != 0)
        tb::DebugPrintf("%s: tweak \"%s\" %s; the built-in parameters are used\n", kind, name,
                        found ? "is not a whole record or holds a value outside its range" : "not found");
    std::snprintf(logged, kTweakNameBytes, "%s", name);
}

TheaterOfOperationsData* TheaterData(goAI* ai) {
    QueryRecord* r = RecordOf(ai);
    return r != nullptr ? &r->theater : nullptr;
}

// Reads the asset anew on each ask into the AI's own record and returns that copy. The next ask by
// the same AI overwrites it in place, so a pointer from an earlier ask then shows the newer tweak.
const tTheaterOfOperationsParameters* TheaterTweak(goAI* ai, const char* name) {
    QueryRecord* r = RecordOf(ai);
    if (r == nullptr) return &kDefaultTheaterTweak;
    bool found = false;
    const auto* asset =
        PackageRecord<dc::tTheaterOfOperationsParameters>(ai, name, kTheaterTweakAsset, &found);
    const bool ok = TheaterTweak_Read(asset, &r->theaterTweak);
    NoteTweak(r->loggedTheater, "theater of operations", name, ok, found);
    return &r->theaterTweak;
}

FollowPointCloudMemory* FollowMemory(goAI* ai) {
    QueryRecord* r = RecordOf(ai);
    return r != nullptr ? &r->follow : nullptr;
}

const dc::tAIFollowPointCloud* FollowTweak(goAI* ai, const char* name) {
    QueryRecord* r = RecordOf(ai);
    if (r == nullptr) return &kEmptyCloud;
    bool found = false;
    const auto* asset = PackageRecord<dc::tAIFollowPointCloud>(ai, name, kFollowTweakAsset, &found);
    const bool ok = FollowCloudTweak_Read(asset, &r->followTweak);
    // Remembered only after a good read, because HasFollowRequest uses it to find the package data
    // again. Null makes it choose the empty view instead.
    r->followAsset = ok ? asset : nullptr;
    NoteTweak(r->loggedFollow, "follow point cloud", name, ok, found);
    return &r->followTweak;
}

// The address of this table is handed over at the start, so it needs static life; AIQueryJobs_Stop
// replaces it with null.
constexpr LuaAIUtilJobServices kJobServices = [] {
    LuaAIUtilJobServices services{};
    services.theaterData = &TheaterData;
    services.theaterTweak = &TheaterTweak;
    services.followMemory = &FollowMemory;
    services.followTweak = &FollowTweak;
    return services;
}();

// The job pass.

QueryRecord* RecordOfSoldier(goSoldier* soldier) {
    // Uses Find and not RecordOf, since a job must not claim or reset a record, and an AI that
    // never asked has nothing to run.
    goAI* ai = soldier->brain != nullptr ? soldier->brain->AsAI() : nullptr;
    return ai != nullptr ? Find(LuaAI_ObjectId(ai)) : nullptr;
}

// A theater request is pending only when its parameters, its self id and its record are all set; a
// partly filled one is passed over.
bool HasTheaterRequest(goSoldier* soldier) {
    const QueryRecord* r = RecordOfSoldier(soldier);
    return r != nullptr && r->theater.params != nullptr && r->theater.self != 0 &&
           r->theater.record != nullptr;
}

// Clears the fields that HasFollowRequest tests, so a dropped request is not taken up again until
// the script makes a new one. The selected indices are left alone.
void ClearFollowRequest(FollowPointCloudMemory* m) {
    m->self = m->target = 0;
    m->params = nullptr;
    m->record = nullptr;
}

// Main thread, at the kick: the cloud's arrays are read where the package holds them, so a
// request whose package went is dropped here.
bool HasFollowRequest(goSoldier* soldier) {
    QueryRecord* r = RecordOfSoldier(soldier);
    if (r == nullptr) return false;
    FollowPointCloudMemory& m = r->follow;
    if (m.self == 0 || m.params == nullptr || m.record == nullptr) return false;
    // The empty cloud has no package data, so its view is an empty range with a non-null address.
    // The byte is static because the job reads the view after this function has returned.
    static const uint8_t kNothing = 0;
    r->followView = WadDataView{&kNothing, &kNothing};
    if (r->followAsset != nullptr) {
        r->followView = WadDataView_Holding(r->followAsset);
        // An empty view for a remembered asset means that no package holds that address now, so
        // the array pointers in the copied cloud must not be followed.
        if (r->followView.begin == r->followView.end) {
            tb::DebugPrintf("follow point cloud: the tweak's package is gone; the request is dropped\n");
            ClearFollowRequest(&m);
            return false;
        }
    }
    return true;
}

// Puts the target id into the snapshot's AI record, where TheaterJob reads it as the combat
// target; 0 when the record has no soldier.
void FillAIRecord(goSoldier*, AISnapshotRecord* record) {
    record->targetCreatureId = record->soldier != nullptr ? record->soldier->targetId : 0;
}

void Store3(Vec4 v, float out[3]) {
    out[0] = Vec4_GetX(v);
    out[1] = Vec4_GetY(v);
    out[2] = Vec4_GetZ(v);
}

// Returns raw memory that belongs to scratch: no constructor or destructor runs, and results must
// not keep pointers into it. A count of 0 or less gives null.
template <class T> T* ScratchArray(tb::ScopedStandardBookmarkAllocator& scratch, int32_t count) {
    if (count <= 0) return nullptr;
    return static_cast<T*>(scratch.Allocate(uint32_t(sizeof(T)) * uint32_t(count), alignof(T), "AIQueryJob"));
}

// The nearest point of the static mesh within half-extents 10, on the calling thread's query.
TheaterNavPoint NearestOnStaticMesh(const float p[3], void*) {
    NavMeshLocation at;
    wypNav_FindNearestPoint(&at, Vec4_Set(p[0], p[1], p[2], 1.0f));
    TheaterNavPoint out{};
    // A hit on any other graph counts as not found, because the polygon is returned together with
    // the static mesh and has meaning only there. The point is filled in either way, so found must
    // be checked first.
    out.found = at.polygon != 0 && at.graph == nullptr;
    out.point[0] = at.x;
    out.point[1] = at.y;
    out.point[2] = at.z;
    out.polygon = at.polygon;
    out.mesh = wypNavWorld::Get().staticMesh.mesh;
    return out;
}

bool Hostile(uint8_t heroTeam, uint8_t otherTeam, void*) {
    return Faction_IsHostile(heroTeam, otherTeam);
}

bool SphereCulled(const float centre[3], float radius, void* user) {
    return static_cast<const camera::View*>(user)->IsSphereCulledWorld(
        Vec4_Set(centre[0], centre[1], centre[2], 1.0f), radius);
}

void TheaterJob(goSoldier* soldier, const SoldierSnapshot* snapshot) {
    QueryRecord* r = RecordOfSoldier(soldier);
    if (r == nullptr || snapshot == nullptr) return;
    tb::ScopedStandardBookmarkAllocator scratch;
    TheaterCreature* creatures = ScratchArray<TheaterCreature>(scratch, snapshot->soldierCount);
    // A null array, from an empty snapshot or a failed allocation, makes the count 0, so it is
    // never indexed.
    const int32_t count = creatures != nullptr ? snapshot->soldierCount : 0;
    for (int32_t i = 0; i < count; ++i) {
        const SoldierSnapshotRecord& s = snapshot->soldierRecords[i];
        TheaterCreature& c = creatures[i];
        c = TheaterCreature{};
        c.handle = s.id;
        // Row 3 of the pose is the position and rows 0 to 2 are the axes.
        Store3(s.worldPose.r[3], c.position);
        for (int32_t k = 0; k < 3; ++k) Store3(s.worldPose.r[k], c.axes[k]);
        Store3(s.velocity, c.velocity);
        c.health = s.health;
        c.team = s.team;
        // A soldier without an AI record still counts as having a brain once its team is set; its
        // combat target is then 0.
        c.hasBrain = s.aiRecord != nullptr || s.team != kCreatureTeamUnset;
        c.combatTarget = s.aiRecord != nullptr ? s.aiRecord->targetCreatureId : 0;
        c.moveTarget = s.targetId;
    }
    // Built once on first use; when several workers arrive together, C++ lets one build it while
    // the others wait. All sixteen include bits are set, so only a polygon with no flags at all
    // fails the include test.
    static const dtQueryFilter kWalkFilter = [] {
        dtQueryFilter filter;
        filter.setIncludeFlags(0xFFFF);
        return filter;
    }();
    TheaterJobWorld world{};
    world.creatures = creatures;
    world.creatureCount = count;
    world.nearestPoint = &NearestOnStaticMesh;
    world.walkFilter = &kWalkFilter;
    world.isHostile = &Hostile;
    // The game camera's view stays as it is while the jobs run.
    if (const camera::View* view = camera::GetView(1)) {
        // The callback and its user pointer are set together, as SphereCulled casts user to a view
        // without checking it. With no camera view, both stay null.
        world.sphereCulled = &SphereCulled;
        world.user = const_cast<camera::View*>(view);
        Store3(view->CameraMatrix.r[3], world.cameraPosition);
        for (int32_t k = 0; k < 3; ++k) Store3(view->CameraMatrix.r[k], world.cameraRotation[k]);
    }
    TheaterOfOperations_Run(world, &r->theater);
}

// Gives FollowerOnMesh the job's creature array. It lives on FollowJob's stack, so it is good only
// while the update runs.
struct FollowJobContext {
    const FollowCreature* creatures;
    int32_t count;
};

const wypNavQueryFilter& FollowFilter() {
    static const wypNavQueryFilter filter;
    return filter;
}

bool FollowerOnMesh(uint64_t follower, void* user) {
    const auto* context = static_cast<const FollowJobContext*>(user);
    for (int32_t i = 0; i < context->count; ++i) {
        const FollowCreature& c = context->creatures[i];
        if (c.handle == follower)
            return wypNav_HasPolygonUnder(Vec4_Set(c.position[0], c.position[1], c.position[2], 1.0f),
                                          FollowFilter());
    }
    // A follower that is not in the snapshot counts as off the mesh.
    return false;
}

// A path on the mesh between the nearest mesh points of the two; from the target, the start is
// the polygon straight under it (within 0.05 across) or none.
bool FollowPathExists(const float from[3], const float to[3], bool fromTarget, void*) {
    const Vec4 a = Vec4_Set(from[0], from[1], from[2], 1.0f);
    NavMeshLocation start;
    if (fromTarget) {
        wypNavQuery query;
        start = query.FindNearestPoint(a, Vec4_Set(0.05f, 10.0f, 0.05f, 0.0f), FollowFilter());
        // Only x and z are compared, so the mesh may lie well above or below. With from at x 2.00
        // and a found point at x 2.08, the 0.08 is over the limit and the start is dropped.
        if (std::fabs(start.x - from[0]) > 0.05f || std::fabs(start.z - from[2]) > 0.05f) start.polygon = 0;
    } else {
        wypNav_FindNearestPoint(&start, a);
    }
    if (start.polygon == 0) return false;
    NavMeshLocation end;
    wypNav_FindNearestPoint(&end, Vec4_Set(to[0], to[1], to[2], 1.0f));
    constexpr int32_t kCorners = 64;
    NavMeshLocation corners[kCorners];
    const int32_t n = wypNav_FindPath(start, end, FollowFilter(), corners, kCorners, nullptr);
    if (n <= 0) return false;
    // The corners may stop short of the end, so the last one has to lie close to it. The limit 0.1
    // is a squared distance, about 0.32 in length: a miss of 0.2 in both x and z gives 0.08 and
    // passes, while 0.3 and 0.2 give 0.13 and fail.
    const float dx = corners[n - 1].x - end.x, dy = corners[n - 1].y - end.y, dz = corners[n - 1].z - end.z;
    return end.polygon != 0 && dx * dx + dy * dy + dz * dz <= 0.1f;
}

void FollowJob(goSoldier* soldier, const SoldierSnapshot* snapshot) {
    QueryRecord* r = RecordOfSoldier(soldier);
    if (r == nullptr || snapshot == nullptr) return;
    tb::ScopedStandardBookmarkAllocator scratch;
    FollowCreature* creatures = ScratchArray<FollowCreature>(scratch, snapshot->soldierCount);
    const int32_t count = creatures != nullptr ? snapshot->soldierCount : 0;
    for (int32_t i = 0; i < count; ++i) {
        const SoldierSnapshotRecord& s = snapshot->soldierRecords[i];
        FollowCreature& c = creatures[i];
        // Nothing clears the scratch entry first, so a field added to FollowCreature must be set
        // in this loop.
        c.handle = s.id;
        Store3(s.worldPose.r[3], c.position);
        // The creature faces along the negative of its third axis, hence the sign; TheaterJob
        // passes the same axis on unturned.
        Store3(Vec4_Neg(s.worldPose.r[2]), c.facing);
        Store3(s.velocity, c.velocity);
        c.timeStep = s.timeStep;
    }
    FollowJobContext context{creatures, count};
    FollowPointWorld world{};
    world.creatures = creatures;
    world.creatureCount = count;
    world.view = &r->followView;
    world.followerOnMesh = &FollowerOnMesh;
    world.pathExists = &FollowPathExists;
    world.user = &context;
    FollowPointCloud_Update(world, &r->follow);
}

// The first block goes with the first job and the second with the second. The pairing matters
// because HasFollowRequest also prepares the view that FollowJob reads.
constexpr CreatureQueryHooks kQueryHooks = [] {
    CreatureQueryHooks hooks{};
    hooks.hasFirstBlock = &HasTheaterRequest;
    hooks.hasSecondBlock = &HasFollowRequest;
    hooks.fillAIRecord = &FillAIRecord;
    hooks.firstJob = &TheaterJob;
    hooks.secondJob = &FollowJob;
    return hooks;
}();

} // namespace

void AIQueryJobs_Start() {
    g_records = std::make_unique<QueryRecord[]>(kQueryRecords);
    // Owner 0 leaves each record free. This is done before either table is installed, so the first
    // script call finds the records ready.
    for (int32_t i = 0; i < kQueryRecords; ++i) ResetRecord(&g_records[i], 0);
    LuaAIUtilJobServices_Set(&kJobServices);
    CreatureQueries_InstallHooks(&kQueryHooks);
}

void AIQueryJobs_Stop() {
    // Undoes the start in reverse: the hooks go first, then the script services, and the records
    // only when neither can reach them.
    CreatureQueries_InstallHooks(nullptr);
    LuaAIUtilJobServices_Set(nullptr);
    g_records.reset();
}
