/*
 * Turns obstacle volumes into area codes on navigation tiles. Update compares an obstacle with its
 * cached state; when it differs, the tiles it touches now and those it touched before go onto the
 * dirty list of the static mesh, and of the moving graphs it moved against. Before the builds
 * wypObstacles_TakeSnapshot copies obstacles and touched tiles into global tables, and
 * wypObstacles_MarkLayer writes the areas from these tables, so workers need no live object. A
 * null graph key stands for the static mesh throughout. Leash zones stay out of the snapshot; they
 * serve the lookups by point and name.
 */
#include "nav/wyp_obstacle_client.h"

#include "core/system/debug_output.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_seams.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_server.h"

#include <recastnavigation/DetourTileCacheBuilder.h>

#include <cfloat>
#include <cmath>
#include <cstring>

// The low three bits pick the area, higher ones are ignored: 5 gives 11, and 0x0A & 7 = 2 gives 8.
// Flags 0 and 7 both give 0, the area Detour's tile cache treats as not walkable, so such an
// obstacle cuts a hole.
uint8_t wypObstacle_AreaCode(uint8_t zoneFlags) {
    static constexpr uint8_t kAreas[8] = {0, 7, 8, 12, 9, 11, 10, 0};
    return kAreas[zoneFlags & 7];
}

namespace {

// Visits the active obstacle clients of the active contexts until fn returns false, which ends the
// walk over all contexts. A client listed as active may still be disabled or hidden, which
// IsActive tells.
template <class Fn> void ForEachActiveObstacle(Fn&& fn) {
    wypServer* server = wypServer_Get();
    if (server == nullptr) return;
    for (int32_t c = 0; c < server->activeContexts.count; ++c) {
        auto* context = static_cast<wypServerContext*>(server->activeContexts.entries[c]);
        const uint32_t count = context->ActiveCount(kWypKindObstacle);
        for (uint32_t i = 0; i < count; ++i)
            if (!fn(static_cast<wypObstacleClient*>(context->ActiveAt(kWypKindObstacle, i)))) return;
    }
}

// Touching boxes overlap: a maximum of 5 against a minimum of 5 passes, because only a strict gap
// on some axis rejects.
bool Overlaps(Vec4 aMin, Vec4 aMax, const float* bMin, const float* bMax) {
    for (int i = 0; i < 3; ++i)
        if (Vec4_GetLane(aMax, i) < bMin[i] || Vec4_GetLane(aMin, i) > bMax[i]) return false;
    return true;
}

// Keeps the list free of duplicates. A full list takes no more tiles and says nothing, unlike
// AddDirtyTile, which logs.
void AppendDirty(wypTileCoord* list, int32_t* count, const wypTileCoord& tile) {
    for (int32_t i = 0; i < *count; ++i)
        if (list[i].x == tile.x && list[i].y == tile.y) return;
    if (*count < kWypChangedTiles) list[(*count)++] = tile;
}

bool MatricesEqual(const Mat44& a, const Mat44& b) {
    return std::memcmp(&a, &b, sizeof(Mat44)) == 0;
}

// What the tile builds mark: the obstacles that pass the three conditions, with their touched
// tiles and the frames of the moving graphs they touched, as they were when the frame's builds
// began. Written on the game thread while no build job runs; read by the jobs.
constexpr int32_t kSnapshotObstacles = 512;
constexpr int32_t kSnapshotCoords = 32768;
constexpr int32_t kSnapshotGraphs = 64;
// One obstacle frozen for the workers. The first keyCount entries of keys, first and count belong
// together: on the mesh keys[k] the touched tiles are the count[k] coordinates from
// g_coords[first[k]] on.
struct SnapshotObstacle {
    wypObstacleVolume volume;
    float radius, height;
    uint8_t area;
    int32_t keyCount;
    wypGraphClient* keys[kWypObstacleMeshes];
    int32_t first[kWypObstacleMeshes];
    int32_t count[kWypObstacleMeshes];
};
struct SnapshotGraph {
    wypGraphClient* graph;
    Mat44 worldToLocal;
};
SnapshotObstacle g_obstacles[kSnapshotObstacles];
wypTileCoord g_coords[kSnapshotCoords];
SnapshotGraph g_graphs[kSnapshotGraphs];
int32_t g_obstacleCount = 0, g_coordCount = 0, g_graphCount = 0;
bool g_snapshotFullLogged = false;

const Mat44* SnapshotFrame(wypGraphClient* graph) {
    for (int32_t i = 0; i < g_graphCount; ++i)
        if (g_graphs[i].graph == graph) return &g_graphs[i].worldToLocal;
    return nullptr;
}

// Writes the area into the cells of a layer inside the volume, when the layer's tile is listed.
void RasterizeVolume(const SnapshotObstacle& s, const wypTileCoord* tiles, int32_t tileCount,
                     const Mat44* toLocal, dtTileCacheLayer* layer, const dtTileCacheLayerHeader* header,
                     float cs, float ch) {
    // 1. Only layers of tiles it touched on that mesh.
    bool listed = false;
    for (int32_t i = 0; i < tileCount && !listed; ++i)
        listed = tiles[i].x == header->tx && tiles[i].y == header->ty;
    if (!listed) return;
    // 2-3. The bounds in cells, with a margin of 10.
    Vec4 lo, hi;
    s.volume.GetWorldBounds(&lo, &hi);
    if (toLocal != nullptr) wypTransformBox(*toLocal, &lo, &hi);
    const float* o = header->bmin;
    const int32_t width = header->width, height = header->height;
    // The floor before the cast matters left of the layer, since a plain cast rounds toward zero:
    // -0.5 would become 0, not -1. With cs 0.2, a box starting 3.1 from the layer's origin gives
    // cell 15, and 5 after the margin.
    int32_t x0 = int32_t(std::floor((Vec4_GetX(lo) - o[0]) / cs)) - 10;
    int32_t z0 = int32_t(std::floor((Vec4_GetZ(lo) - o[2]) / cs)) - 10;
    int32_t x1 = int32_t(std::floor((Vec4_GetX(hi) - o[0]) / cs)) + 10;
    int32_t z1 = int32_t(std::floor((Vec4_GetZ(hi) - o[2]) / cs)) + 10;
    // Rejected before the clamp, which would otherwise pull a box lying wholly outside onto the
    // border cells.
    if (x1 < 0 || x0 >= width || z1 < 0 || z0 >= height) return;
    x0 = x0 < 0 ? 0 : x0;
    z0 = z0 < 0 ? 0 : z0;
    x1 = x1 >= width ? width - 1 : x1;
    z1 = z1 >= height ? height - 1 : z1;
    // 4. The obstacle's matrix in the mesh's frame.
    Mat44 m = s.volume.world;
    if (toLocal != nullptr) Mat44::Mul(s.volume.world, m, *toLocal);
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, m);
    const float t[3] = {Vec4_GetX(m.r[3]), Vec4_GetY(m.r[3]), Vec4_GetZ(m.r[3])};
    const Vec4 up = Vec4_Normalize3(m.r[1], Vec4_Zero());
    // b is the obstacle's origin and a the vector from there to its top, both in cells: x and z
    // divided by cs, y by ch. The loop can then work on cell indices directly.
    const float b[3] = {(t[0] - o[0]) / cs, (t[1] - o[1]) / ch, (t[2] - o[2]) / cs};
    const float a[3] = {(t[0] + Vec4_GetX(up) * s.height - o[0]) / cs - b[0],
                        (t[1] + Vec4_GetY(up) * s.height - o[1]) / ch - b[1],
                        (t[2] + Vec4_GetZ(up) * s.height - o[2]) / cs - b[2]};
    const float aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    // One cell wider than the volume: radius 1 with cs 0.2 gives 6 cells.
    const float r = s.radius / cs + 1.0f;
    const uint8_t type = s.volume.type;
    // 5. Every cell of the range with layer data.
    for (int32_t z = z0; z <= z1; ++z) {
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t index = x + z * width;
            const uint8_t y = layer->heights[index];
            if (y == 0xFF) continue;
            bool inside = false;
            if (type == kObstacleBox) {
                const Vec4 p = Vec4_Set(o[0] + (float(x) + 0.5f) * cs, o[1] + (float(y) + 0.5f) * ch,
                                        o[2] + (float(z) + 0.5f) * cs, 1.0f);
                // In the obstacle's own frame the box is a unit cube standing on its origin: x and
                // z from -0.5 to 0.5, y from 0 to 1. Its size and rotation sit in the matrix.
                const Vec4 l = Mat44_Transform(p, inverse);
                const float lx = Vec4_GetX(l), ly = Vec4_GetY(l), lz = Vec4_GetZ(l);
                inside = -0.5f < lx && lx < 0.5f && 0.0f < ly && ly < 1.0f && -0.5f < lz && lz < 0.5f;
            } else if ((type == kObstacleCylinder || type == kObstacleCone) && aa > 0.0f) {
                const float q[3] = {float(x) + 0.5f - b[0], float(y) + 0.5f - b[1], float(z) + 0.5f - b[2]};
                // Position along the axis, 0 at the origin and 1 at the top; d is what remains
                // across it. With a = (0, 10, 0) and q = (3, 5, 0), along is 0.5 and dd is 9,
                // inside a cylinder of r = 4 since 16 is not less than 9.
                const float along = (q[0] * a[0] + q[1] * a[1] + q[2] * a[2]) / aa;
                if (along < 0.0f || along > 1.0f) continue;
                const float d[3] = {q[0] - along * a[0], q[1] - along * a[1], q[2] - along * a[2]};
                const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                float allowed = r;
                if (type == kObstacleCone) {
                    const float qq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
                    // The cone has its point at the obstacle's origin and widens upward. The
                    // allowed radius grows with the distance from that point: a length of 5 for q
                    // on an axis of 10 cells allows r / 2.
                    allowed = qq < FLT_MIN ? 0.0f : std::sqrt(qq) / std::sqrt(aa) * r;
                }
                inside = !(allowed * allowed < dd);
            }
            // Overwrites whatever area is there, so where obstacles overlap the one marked last
            // wins.
            if (inside) layer->areas[index] = s.area;
        }
    }
}

void RasterizeSnapshot(const SnapshotObstacle& s, dtTileCacheLayer* layer,
                       const dtTileCacheLayerHeader* header, float cs, float ch, wypGraphClient* graph) {
    // An obstacle has at most one entry per graph, because SetTouchedTiles reuses a known key's
    // slot; the first match ends the search.
    for (int32_t k = 0; k < s.keyCount; ++k) {
        if (s.keys[k] != graph) continue;
        const Mat44* toLocal = graph != nullptr ? SnapshotFrame(graph) : nullptr;
        if (graph != nullptr && toLocal == nullptr) return;
        RasterizeVolume(s, &g_coords[s.first[k]], s.count[k], toLocal, layer, header, cs, ch);
        return;
    }
}

} // namespace

wypObstacleClient::wypObstacleClient(const dc::ClientBase::ClientParmBase* parm, goGameObject* owner)
    : dc::Client<dc::tNavObstacle>(parm, owner), cachedWorld{} {
    // Null cannot mean free, as it is the static mesh's key, hence the separate marker.
    for (wypGraphClient*& key : touchedKey) key = kWypFreeSlot;
}

wypObstacleClient::~wypObstacleClient() {
    if (IsLeashZone()) goAI::ForgetLeashZone(this);
}

const LuaClassDesc* wypObstacleClient::GetType() {
    return &g_LuaClassNavObstacle;
}

// Falls back to a fixed record when the parameter block is missing or too small to hold one, so
// callers need no null check.
const dc::tNavObstacle& wypObstacleClient::Record() const {
    static const dc::tNavObstacle kNoVolume{0xFF, 0};
    return data != nullptr && parm != nullptr && parm->dataSize >= sizeof(dc::tNavObstacle) ? *data
                                                                                            : kNoVolume;
}

Mat44 wypObstacleClient::CurrentWorld() const {
    Mat44 world = Mat44_Identity();
    if (owner != nullptr) owner->transform.GetWorldMatrix(&world);
    return world;
}

// An unknown type is kept as it is: RasterizeVolume matches no shape for it and marks no cell. The
// message comes once per obstacle, since HasChanged calls this again and again.
wypObstacleVolume wypObstacleClient::Volume() const {
    wypObstacleVolume v;
    v.type = Record().Type;
    if (v.type > kObstacleBox && unknownTypeLogged == 0) {
        unknownTypeLogged = 1;
        tb::DebugPrintf("navigation: obstacle '%s' has the unknown type %d: no volume\n",
                        name != nullptr ? name : "", int(v.type));
    }
    v.world = CurrentWorld();
    return v;
}

bool wypObstacleClient::IsActive() const {
    return enabled != 0 && (owner == nullptr || goGameObject_IsAttachChainVisible(owner));
}

int32_t wypObstacleClient::SlotOf(wypGraphClient* key) const {
    for (int32_t i = 0; i < kWypObstacleMeshes; ++i)
        if (touchedKey[i] == key) return i;
    return -1;
}

// Stores the tiles for one mesh, replacing its earlier list. A known key keeps its slot; a new one
// takes the highest free slot. A count of 0 gives the slot back, so meshes no longer touched do
// not use up the table.
void wypObstacleClient::SetTouchedTiles(const wypTileCoord* tiles, int32_t count, wypGraphClient* key) {
    int32_t slot = SlotOf(key);
    for (int32_t i = kWypObstacleMeshes - 1; slot < 0 && i >= 0; --i)
        if (touchedKey[i] == kWypFreeSlot) slot = i;
    if (slot < 0) {
        if (count > 0 && noSlotLogged == 0) {
            noSlotLogged = 1;
            tb::DebugPrintf(
                "navigation: obstacle '%s' touches more than %d meshes; the others keep no list\n",
                name != nullptr ? name : "", kWypObstacleMeshes);
        }
        return;
    }
    if (count <= 0) {
        touchedKey[slot] = kWypFreeSlot;
        touchedCount[slot] = 0;
        return;
    }
    count = count > kWypChangedTiles ? kWypChangedTiles : count;
    std::memcpy(touched[slot], tiles, sizeof(wypTileCoord) * size_t(count));
    touchedCount[slot] = count;
    touchedKey[slot] = key;
}

// out must have room for kWypChangedTiles coordinates, the most a slot can hold.
int32_t wypObstacleClient::GetTouchedTiles(wypGraphClient* key, wypTileCoord* out) const {
    const int32_t slot = SlotOf(key);
    if (slot < 0) return 0;
    std::memcpy(out, touched[slot], sizeof(wypTileCoord) * size_t(touchedCount[slot]));
    return touchedCount[slot];
}

// Tests x and z only, with a margin of 1 on each side, so height plays no part. With 25 m tiles,
// column 1 spans 25 to 50, and a box ending at 24.2 still counts, as 25.2 >= 25.
bool wypObstacleClient::OverlapsTileColumn(int32_t tileX, int32_t tileZ) const {
    Vec4 lo, hi;
    GetWorldBounds(&lo, &hi);
    const float w = kWypTileWorldSize;
    return Vec4_GetX(hi) + 1.0f >= float(tileX) * w && Vec4_GetX(lo) - 1.0f <= float(tileX + 1) * w &&
           Vec4_GetZ(hi) + 1.0f >= float(tileZ) * w && Vec4_GetZ(lo) - 1.0f <= float(tileZ + 1) * w;
}

bool wypObstacleClient::HasChanged() const {
    if (dirty != 0) return true;
    const wypObstacleVolume v = Volume();
    return uint8_t(IsActive() ? 1 : 0) != cachedActive || v.Radius() != cachedRadius ||
           v.Height() != cachedHeight || v.type != cachedType || !MatricesEqual(v.world, cachedWorld);
}

// Clears dirty as well, so Update calls it last: the graph loop there still reads dirty,
// cachedActive and cachedWorld from before.
void wypObstacleClient::CacheState() {
    const wypObstacleVolume v = Volume();
    dirty = 0;
    cachedRadius = v.Radius();
    cachedHeight = v.Height();
    cachedType = v.type;
    cachedWorld = v.world;
    cachedActive = IsActive() ? 1 : 0;
}

bool wypObstacleClient::HasMovedFrom(const Mat44& a, const Mat44& b) const {
    return uint8_t(IsActive() ? 1 : 0) != cachedActive || wypMatrixMoved(a, b, 0.01f);
}

void wypObstacleClient::Update() {
    // 1. The exact comparison filters every frame.
    // Unchanged: the cache already holds these values (NaN compares as changed).
    if (!HasChanged()) return;
    // 2. The bounds grown by 1.
    Vec4 lo, hi;
    GetWorldBounds(&lo, &hi);
    lo = Vec4_Sub(lo, Vec4_Set(1, 1, 1, 0));
    hi = Vec4_Add(hi, Vec4_Set(1, 1, 1, 0));
    wypNavWorld& w = wypNavWorld::Get();
    wypTileCoord found[kWypChangedTiles], old[kWypChangedTiles];
    // 3. The static mesh: new tiles, then the old ones.
    {
        const int32_t n = wypNavMesh_QueryTiles(w.staticMesh.mesh, lo, hi, found, kWypChangedTiles);
        // The old list is read before SetTouchedTiles overwrites it. Rebuilding those tiles too
        // removes the mark from where the obstacle was, also when it was only switched off, since
        // the snapshot then leaves it out.
        const int32_t m = GetTouchedTiles(nullptr, old);
        for (int32_t i = 0; i < n; ++i) AppendDirty(w.dirtyTiles, &w.dirtyCount, found[i]);
        for (int32_t i = 0; i < m; ++i) AppendDirty(w.dirtyTiles, &w.dirtyCount, old[i]);
        SetTouchedTiles(found, n, nullptr);
    }
    // 4. The moving graphs it moved against (the graphs' previous frames are still stored).
    const bool active = IsActive();
    const Mat44 current = CurrentWorld();
    if (wypServer* server = wypServer_Get()) {
        for (int32_t c = 0; c < server->activeContexts.count; ++c) {
            auto* context = static_cast<wypServerContext*>(server->activeContexts.entries[c]);
            if (context->pausable != 0 && context->halted != 0) continue;
            const uint32_t count = context->ActiveCount(kWypKindGraph);
            for (uint32_t i = 0; i < count; ++i) {
                auto* graph = static_cast<wypGraphClient*>(context->ActiveAt(kWypKindGraph, i));
                if (graph->dynamic == 0 || !graph->privateMesh.Valid()) continue;
                Mat44 toLocal, before, now;
                graph->GetWorldToLocal(&toLocal);
                // These matrices place the obstacle as seen from the graph, then and now. If both
                // move together, say the obstacle from x = 10 to 12 and the graph from 0 to 2, the
                // local x stays 10 and the graph's tiles need no rebuild.
                Mat44::Mul(cachedWorld, before, graph->worldToLocal);
                Mat44::Mul(current, now, toLocal);
                if (dirty == 0 && uint8_t(active ? 1 : 0) == cachedActive &&
                    !wypMatrixMoved(before, now, 0.01f))
                    continue;
                Vec4 localLo = lo, localHi = hi;
                wypTransformBox(toLocal, &localLo, &localHi);
                const int32_t n =
                    wypNavMesh_QueryTiles(graph->privateMesh.mesh, localLo, localHi, found, kWypChangedTiles);
                const int32_t m = GetTouchedTiles(graph, old);
                for (int32_t k = 0; k < n; ++k) AppendDirty(graph->dirtyTiles, &graph->dirtyCount, found[k]);
                for (int32_t k = 0; k < m; ++k) AppendDirty(graph->dirtyTiles, &graph->dirtyCount, old[k]);
                SetTouchedTiles(found, n, graph);
            }
        }
    }
    // 6. The state compared next frame.
    CacheState();
}

// Tests neither IsActive nor the leash zone; that is left to the caller. Without a slot for the
// graph there are no touched tiles and nothing is marked.
void wypObstacleClient::RasterizeIntoLayer(dtTileCacheLayer* layer, const dtTileCacheLayerHeader* header,
                                           float cellSize, float cellHeight, wypGraphClient* graph) const {
    // The same rasteriser the builds use, over this obstacle's present state.
    const int32_t slot = SlotOf(graph);
    if (slot < 0) return;
    SnapshotObstacle s{};
    s.volume = Volume();
    s.radius = s.volume.Radius();
    s.height = s.volume.Height();
    s.area = wypObstacle_AreaCode(Record().ZoneFlags);
    Mat44 toLocal;
    if (graph != nullptr) graph->GetWorldToLocal(&toLocal);
    RasterizeVolume(s, touched[slot], touchedCount[slot], graph != nullptr ? &toLocal : nullptr, layer,
                    header, cellSize, cellHeight);
}

bool wypObstacleClient::OverlapsLayer(const dtTileCacheLayerHeader* header) const {
    Vec4 lo, hi;
    GetWorldBounds(&lo, &hi);
    return Overlaps(lo, hi, header->bmin, header->bmax);
}

void wypObstacleClient::ForgetGraph(wypGraphClient* graph) {
    const int32_t slot = SlotOf(graph);
    if (slot < 0) return;
    touchedKey[slot] = kWypFreeSlot;
    touchedCount[slot] = 0;
}

// out needs room for kWypLeashZonesAt entries; the walk stops as soon as it is full. IsActive is
// not tested here.
int32_t wypObstacleClient::CollectLeashZonesAt(Vec4 p, wypObstacleClient** out) {
    int32_t count = 0;
    ForEachActiveObstacle([&](wypObstacleClient* o) {
        if (o->IsLeashZone() && o->ContainsPoint(p)) out[count++] = o;
        return count < kWypLeashZonesAt;
    });
    return count;
}

wypObstacleClient* wypObstacleClient::FindLeashZoneAt(Vec4 p) {
    wypObstacleClient* found = nullptr;
    ForEachActiveObstacle([&](wypObstacleClient* o) {
        if (o->IsLeashZone() && o->ContainsPoint(p)) found = o;
        return found == nullptr;
    });
    return found;
}

namespace {
// leash chooses the kind: false skips leash zones, true finds nothing else. Names are compared
// case-sensitively, and the first match in walk order wins.
wypObstacleClient* FindNamed(const char* name, bool leash) {
    wypObstacleClient* found = nullptr;
    if (name == nullptr) return nullptr;
    ForEachActiveObstacle([&](wypObstacleClient* o) {
        if (o->IsLeashZone() == leash && o->name != nullptr && std::strcmp(o->name, name) == 0) found = o;
        return found == nullptr;
    });
    return found;
}
} // namespace

wypObstacleClient* wypObstacleClient::FindByName(const char* name) {
    return FindNamed(name, false);
}

// Finds leash zones only, unlike the member FindByName.
wypObstacleClient* wypClient_FindByName(const char* name) {
    return FindNamed(name, true);
}

int32_t wypClient_CollectLeashZones(wypObstacleClient** out, int32_t capacity) {
    int32_t count = 0;
    // The callback writes before it compares, so a capacity of 0 has to be turned away here.
    if (capacity <= 0) return 0;
    ForEachActiveObstacle([&](wypObstacleClient* o) {
        if (o->IsLeashZone()) out[count++] = o;
        return count < capacity;
    });
    return count;
}

// Covers inactive clients and contexts too: one that wakes later would otherwise hold a stale
// pointer, and a new graph at the same address would match its old tile list.
void wypObstacleClient_ForgetGraph(wypGraphClient* graph) {
    wypServer* server = wypServer_Get();
    if (server == nullptr) return;
    auto visit = [&](svrContextBase* base) {
        auto* context = static_cast<wypServerContext*>(base);
        const uint32_t count = context->ActiveCount(kWypKindObstacle);
        for (uint32_t i = 0; i < count; ++i)
            static_cast<wypObstacleClient*>(context->ActiveAt(kWypKindObstacle, i))->ForgetGraph(graph);
        for (svrClientList* c = context->inactive.head; c != nullptr; c = c->next)
            if (c->Kind() == kWypKindObstacle) static_cast<wypObstacleClient*>(c)->ForgetGraph(graph);
    };
    for (int32_t i = 0; i < server->activeContexts.count; ++i) visit(server->activeContexts.entries[i]);
    for (int32_t i = 0; i < server->inactiveContexts.count; ++i) visit(server->inactiveContexts.entries[i]);
}

// Uses the snapshot's conditions but live obstacles. In the callback true means go on, so it
// returns the opposite of what it found.
bool wypObstacles_OverlapLayer(wypGraphClient* graph, const dtTileCacheLayerHeader* header) {
    bool overlaps = false;
    Mat44 toLocal;
    if (graph != nullptr) graph->GetWorldToLocal(&toLocal);
    ForEachActiveObstacle([&](wypObstacleClient* o) {
        if (o->IsLeashZone() || !o->IsActive()) return true;
        Vec4 lo, hi;
        o->GetWorldBounds(&lo, &hi);
        if (graph != nullptr) wypTransformBox(toLocal, &lo, &hi);
        overlaps = Overlaps(lo, hi, header->bmin, header->bmax);
        return !overlaps;
    });
    return overlaps;
}

void wypObstacles_TakeSnapshot() {
    g_obstacleCount = g_coordCount = g_graphCount = 0;
    ForEachActiveObstacle([](wypObstacleClient* o) {
        // The three conditions: chain visible, enabled, no leash zone.
        if (o->IsLeashZone() || !o->IsActive()) return true;
        // Counted first so that an obstacle goes in whole or not at all. One refused for its tiles
        // does not end the walk, as a smaller one may still fit.
        int32_t coords = 0;
        for (int32_t k = 0; k < kWypObstacleMeshes; ++k)
            if (o->touchedKey[k] != kWypFreeSlot) coords += o->touchedCount[k];
        if (g_obstacleCount == kSnapshotObstacles || coords > kSnapshotCoords - g_coordCount) {
            if (!g_snapshotFullLogged)
                tb::DebugPrintf(
                    "navigation: more obstacles than the tile builds' snapshot holds; '%s' is not marked\n",
                    o->name != nullptr ? o->name : "");
            g_snapshotFullLogged = true;
            return true;
        }
        SnapshotObstacle& s = g_obstacles[g_obstacleCount++];
        s.volume = o->Volume();
        s.radius = s.volume.Radius();
        s.height = s.volume.Height();
        s.area = wypObstacle_AreaCode(o->Record().ZoneFlags);
        s.keyCount = 0;
        for (int32_t k = 0; k < kWypObstacleMeshes; ++k) {
            wypGraphClient* key = o->touchedKey[k];
            if (key == kWypFreeSlot) continue;
            // A graph's frame is taken once, at its first mention. With g_graphs full the key is
            // still stored, and RasterizeSnapshot skips it for want of a frame.
            if (key != nullptr && SnapshotFrame(key) == nullptr && g_graphCount < kSnapshotGraphs) {
                g_graphs[g_graphCount].graph = key;
                key->GetWorldToLocal(&g_graphs[g_graphCount].worldToLocal);
                ++g_graphCount;
            }
            s.keys[s.keyCount] = key;
            s.first[s.keyCount] = g_coordCount;
            s.count[s.keyCount] = o->touchedCount[k];
            std::memcpy(&g_coords[g_coordCount], o->touched[k],
                        sizeof(wypTileCoord) * size_t(o->touchedCount[k]));
            g_coordCount += o->touchedCount[k];
            ++s.keyCount;
        }
        return true;
    });
}

// Only reads the snapshot, so several workers may mark different layers at the same time.
void wypObstacles_MarkLayer(wypGraphClient* graph, dtTileCacheLayer* layer,
                            const dtTileCacheLayerHeader* header, float cellSize, float cellHeight) {
    for (int32_t i = 0; i < g_obstacleCount; ++i)
        RasterizeSnapshot(g_obstacles[i], layer, header, cellSize, cellHeight, graph);
}

// Fills out with the coordinates that have at least one tile overlapping the box, each once. The
// box corners give the range: x from 20 to 30 on 25 m tiles at origin 0 covers columns 0 and 1.
// The search ends when out is full.
int32_t wypNavMesh_QueryTiles(const dtNavMesh* mesh, Vec4 min, Vec4 max, wypTileCoord* out,
                              int32_t capacity) {
    if (mesh == nullptr) return 0;
    const float lo[3] = {Vec4_GetX(min), Vec4_GetY(min), Vec4_GetZ(min)};
    const float hi[3] = {Vec4_GetX(max), Vec4_GetY(max), Vec4_GetZ(max)};
    int32_t x0, y0, x1, y1;
    mesh->calcTileLoc(lo, &x0, &y0);
    mesh->calcTileLoc(hi, &x1, &y1);
    int32_t count = 0;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            const dtMeshTile* tiles[kWypMaxTilesAt];
            const int32_t n = mesh->getTilesAt(x, y, tiles, kWypMaxTilesAt);
            for (int32_t i = 0; i < n; ++i) {
                if (!Overlaps(min, max, tiles[i]->header->bmin, tiles[i]->header->bmax)) continue;
                if (count == capacity) return count;
                out[count++] = {x, y};
                break;
            }
        }
    }
    return count;
}
