// The graph client's construction and release, and its frames (Part of wyp_clients.h).
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "nav/tiles/nav_layer_record.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_seams.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_obstacle_client.h"
#include "nav/wyp_server.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <cstring>

namespace {

// Header fields (offsets from the navigation header).
constexpr uint32_t kOrigin = 40;
constexpr uint32_t kTileCapacityByThree = 56;
constexpr uint32_t kTileSize = 60;
constexpr uint32_t kCellSize = 64;
constexpr uint32_t kCellHeight = 68;
constexpr uint32_t kWalkableHeight = 72;
constexpr uint32_t kWalkableRadius = 76;
constexpr uint32_t kWalkableClimb = 80;
constexpr uint32_t kMaxError = 88;
constexpr uint32_t kDetailDistance = 92;
constexpr uint32_t kDetailError = 96;
/// A graph's tile cache may hold at most this many tiles (Detour needs 10 salt bits of 32).
constexpr int32_t kMaxGraphTiles = 1 << 20;
constexpr int32_t kPrivateMeshPolys = 256;
constexpr int32_t kPrivateMeshLinks = 32;
constexpr int32_t kPrivateMeshSpare = 32;

// Reads the field as little-endian bits and copies them into a float, so the header needs no float
// alignment or pointer cast.
float F32(const uint8_t* header, uint32_t at) {
    const uint32_t bits = LoadLe32(header + at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

} // namespace

// The parm must not be null here, although the base class accepts that. The graph keeps pointers
// into the parm's layers and, when static, its tiles, so the parm has to outlive it.
wypGraphClient::wypGraphClient(const wypGraphClientParm* parm, goGameObject* ownerObject)
    : wypClient(parm, ownerObject), dynamic(parm->Dynamic() ? 1 : 0) {
    wypNavWorld::FlushTileJobs();
    wypNavWorld& world = wypNavWorld::Get();
    package = wadCurrentContext();
    // The source meshes: kept when their check ran against this graph's columns.
    if (auto* mesh = static_cast<wypSourceMeshClientParm*>(
            wypServer_FindRecord(parm->sourceMeshKey, kWypKindSourceMesh));
        mesh != nullptr && mesh->present != 0 && mesh->data != nullptr &&
        mesh->checkedColumns == parm->columns) {
        // Borrowed from the mesh parm, not copied. SourceMeshCount relies on the column counts
        // having matched here.
        sourceData = mesh->data;
        sourceBytes = uint32_t(mesh->size);
    }
    // The prebuilt tiles: a dynamic graph writes links into its own copy, which keeps the
    // package image's place within 16 bytes.
    tileBytes = parm->tileBytes;
    if (dynamic != 0) {
        // The 16 spare bytes leave room for the shift below, which is at most 15.
        tileCopy_ = wypNav_Alloc(size_t(tileBytes) + 16, 0);
        if (tileCopy_ != nullptr) {
            auto* base = static_cast<uint8_t*>(tileCopy_);
            // If the tiles' address ends in hex 4 and the new block's in 8, the shift is 12 and
            // the copy's address ends in 4 again.
            const uintptr_t shift =
                (reinterpret_cast<uintptr_t>(parm->tiles) - reinterpret_cast<uintptr_t>(base)) & 15u;
            tileData = base + shift;
            std::memcpy(tileData, parm->tiles, tileBytes);
        } else {
            tb::DebugPrintf("navigation: no memory to copy the tiles of dynamic graph '%s'\n", name);
            tileBytes = 0;
        }
    } else {
        // A static graph uses the tiles where its parm holds them and owns no copy, so tileCopy_
        // stays null.
        tileData = const_cast<uint8_t*>(parm->tiles);
    }
    // The tile cache of the graph's layers, with the header's values.
    const uint8_t* header = parm->header;
    // A stored value with the top bit set turns negative here and is refused by the range check
    // below.
    const int32_t byThree = int32_t(LoadLe32(header + kTileCapacityByThree));
    dtTileCacheParams params{};
    for (int i = 0; i < 3; ++i) params.orig[i] = F32(header, kOrigin + uint32_t(i) * 4);
    params.cs = F32(header, kCellSize);
    params.ch = F32(header, kCellHeight);
    // A layer is at most 255 cells a side; a size past that (or NaN) makes no tiles.
    const float tileSize = F32(header, kTileSize);
    params.width = tileSize >= 1.0f && tileSize <= 255.0f ? int(tileSize) : 0;
    params.height = params.width;
    params.walkableHeight = F32(header, kWalkableHeight);
    params.walkableRadius = F32(header, kWalkableRadius);
    params.walkableClimb = F32(header, kWalkableClimb);
    params.maxSimplificationError = F32(header, kMaxError);
    params.maxObstacles = 0;
    // The limit is divided by three so that the later multiplication cannot overflow: the largest
    // accepted value, 349525, gives 1048575 tiles. The negated comparisons also refuse NaN cell
    // sizes.
    if (byThree < 0 || byThree > kMaxGraphTiles / 3 || !(params.cs > 0.0f) || !(params.ch > 0.0f) ||
        params.width == 0) {
        tb::DebugPrintf("navigation: graph '%s' asks for %d x 3 tiles of %g cells of %g x %g; it gets none\n",
                        name, byThree, double(tileSize), double(params.cs), double(params.ch));
        params.maxTiles = 0;
    } else {
        params.maxTiles = byThree * 3;
    }
    tileCache.Init(params, F32(header, kDetailDistance), F32(header, kDetailError), &allocator,
                   &world.compressor, &world.meshProcess);
    // Every "DTLR" version 1 layer of every column; the others, and those without a free tile, are
    // skipped.
    int32_t skipped = 0;
    // The blob opens with one 32-bit offset per column. A column is a layer count followed by that
    // many offsets, and both kinds of offset are measured from the start of the blob.
    for (uint32_t c = 0; c < parm->columns; ++c) {
        const uint8_t* column = parm->layers + LoadLe32(parm->layers + uint64_t{c} * 4);
        const uint32_t count = LoadLe32(column);
        for (uint32_t l = 0; l < count; ++l) {
            auto* record = const_cast<uint8_t*>(parm->layers + LoadLe32(column + 4 + uint64_t{l} * 4));
            ++layersSeen;
            if (LoadLe32(record + 4) != kNavLayerMagic || int32_t(LoadLe32(record + 8)) != kNavLayerVersion)
                continue;
            // The record's first word is the layer's size and the layer itself starts 4 bytes in.
            // The column index goes along so that SourceColumnAt can later trace a tile to its
            // column.
            if (dtStatusFailed(
                    tileCache.AddLayer(record + 4, int32_t(LoadLe32(record)), int32_t(c), nullptr)))
                ++skipped;
        }
    }
    if (skipped != 0)
        tb::DebugPrintf("navigation: graph '%s': %d of its %d layers find no place in its tile cache of %d\n",
                        name, skipped, layersSeen, tileCache.Capacity());
    // The merged tiles its package brings.
    Guid rawKey = parm->sourceMeshKey;
    // The parm's key is already one step past the graph's GUID, so one more step gives the raw
    // blob's key: for a graph whose last word is 0x10, the keys end in 0x110 and 0x210.
    rawKey.w3 += kWypSourceMeshGuidStep;
    if (auto* blob = static_cast<wypRawBlobParm*>(wypServer_FindRecord(rawKey, kWypKindRawBlob)))
        wypNavWorld::RegisterTileEntries(this, blob);
    // Comes after the layer loop because it needs layersSeen. That count includes layers the loop
    // skipped, so 40 layers in the blob give a mesh of 72 tiles.
    if (dynamic != 0) privateMesh.Init(layersSeen + kPrivateMeshSpare, kPrivateMeshPolys, kPrivateMeshLinks);
}

// References to the graph are dropped before the memory behind them. The parm must still be alive,
// because its layer range picks out what leaves the merged-layer cache.
wypGraphClient::~wypGraphClient() {
    // Jobs may still read this graph's tile cache.
    wypNavWorld::FlushTileJobs();
    wypNavWorld& world = wypNavWorld::Get();
    // A dynamic graph's tiles sit in its private mesh, so only a static graph has to search the
    // shared one, by the address range of its tile data.
    if (dynamic != 0) {
        wypNavWorld::RemoveMovingGraph(this);
    } else if (tileData != nullptr && world.staticMesh.RemoveTilesIn(tileData, tileData + tileBytes) != 0) {
        // Its tiles never outlive their data (the context's deactivation takes them out first).
        world.navigationChanged = 1;
    }
    // Layers of this graph that the merged-layer cache took.
    if (const wypGraphClientParm* parm = Parm())
        world.mergedLayers.RemoveTilesIn(parm->layers, parm->layers + parm->layerBytes);
    wypNavWorld::RemoveTileEntriesOf(this);
    wypObstacleClient_ForgetGraph(this);
    WypTraverseLinks_RelocateOnMesh(this);
    privateMesh.Destroy();
    tileCache.Destroy();
    // Freed only after privateMesh is destroyed, since that mesh's prebuilt tiles live in this
    // copy.
    wypNav_Free(tileCopy_);
    wypNavWorld::ReportStaticMesh();
}

wypNavMesh* wypGraphClient::Mesh() {
    return dynamic != 0 ? &privateMesh : &wypNavWorld::Get().staticMesh;
}

uint64_t wypGraphClient::EnsureGraphId() {
    // Zero means not computed yet. Without a package name of at least five characters it stays
    // zero, and the next call tries again.
    if (graphId != 0) return graphId;
    const char* packageName = package != nullptr ? package->ChunkName() : nullptr;
    if (packageName != nullptr && std::strlen(packageName) > 4) graphId = StringHash64NoCase(packageName + 4);
    return graphId;
}

int32_t wypGraphClient::SourceColumnAt(int32_t tileX, int32_t tileY) const {
    dtCompressedTileRef refs[kWypMaxTilesAt];
    const int32_t count = tileCache.TilesAt(tileX, tileY, refs, kWypMaxTilesAt);
    // The -1 can go straight into SourceMeshCount, which answers 0 for a negative column.
    return count > 0 ? tileCache.ColumnOf(refs[0]) : -1;
}

uint32_t wypGraphClient::SourceMeshCount(int32_t column) const {
    if (sourceData == nullptr || column < 0 || uint32_t(column) >= Parm()->columns) return 0;
    // The source data opens with a table of offsets from its own start, one per column. For column
    // 3 the offset is read at byte 12; if it is 200, the mesh count is at byte 212.
    const uint32_t at = LoadLe32(sourceData + uint64_t(column) * 4);
    return LoadLe32(sourceData + at + 12);
}

void wypGraphClient::GetLocalToWorld(Mat44* out) const {
    if (owner == nullptr) {
        *out = reference;
        return;
    }
    Mat44 root;
    const wypNeighbourHooks& hooks = wypNeighbours();
    // The owner's own matrix is used both when no hook is installed and when the hook reports
    // failure.
    if (hooks.rootJointWorldMatrix == nullptr || !hooks.rootJointWorldMatrix(owner, &root))
        owner->transform.GetWorldMatrix(&root);
    // The result is the middle argument, between the two factors.
    Mat44::Mul(reference, *out, root);
}

void wypGraphClient::GetWorldToLocal(Mat44* out) const {
    Mat44 localToWorld;
    GetLocalToWorld(&localToWorld);
    Mat44_InverseAffine(out, localToWorld);
}

Vec4 wypGraphClient::LocalToWorld(Vec4 point) const {
    Mat44 m;
    GetLocalToWorld(&m);
    // W is forced to 1 so that the translation applies whatever the caller left in that lane.
    return Mat44_Transform(Vec4_SetW(point, Vec4_Splat(1.0f)), m);
}

Vec4 wypGraphClient::WorldToLocal(Vec4 point) const {
    Mat44 m;
    // Works from the owner's current transform, not the stored worldToLocal, so the two can differ
    // until UpdateWorldToLocal runs.
    GetWorldToLocal(&m);
    return Mat44_Transform(Vec4_SetW(point, Vec4_Splat(1.0f)), m);
}

void wypGraphClient::UpdateWorldToLocal() {
    Mat44 fresh;
    GetWorldToLocal(&fresh);
    // The comparison has to come before the assignment, or it would find no difference. The matrix
    // is stored whether or not the flag was set, so a call measures movement since the previous
    // one.
    if (wypMatrixMoved(fresh, worldToLocal, 0.01f)) wypNavWorld::Get().navigationChanged = 1;
    worldToLocal = fresh;
}
