// The tile table of merged entries (part of wyp_nav_world.h).
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "nav/wyp_client_parm.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_world.h"

#include <cstring>

namespace {

// Linear scan over the ids in use; an entry with no graphs lists nothing. FindMergedTile and
// RemoveTileEntriesOf both match through it, so the order of the ids never matters.
bool ListsId(const wypTileEntry& entry, uint64_t id) {
    for (int32_t g = 0; g < entry.graphCount; ++g)
        if (entry.graphIds[g] == id) return true;
    return false;
}

// The entry's layers leave the merged-layer cache and its tiles the static mesh: their data is
// about to go.
void DropEntryData(const wypTileEntry& entry) {
    wypNavWorld& world = wypNavWorld::Get();
    bool removed = false;
    for (int32_t l = 0; l < entry.layerCount; ++l) {
        // The range is one byte long, so it names just the data that starts at this pointer and
        // leaves neighbours in the same block alone.
        if (entry.layers[l] != nullptr)
            world.mergedLayers.RemoveTilesIn(entry.layers[l], entry.layers[l] + 1);
        // The call stands to the right of |=, so it runs for every tile even once removed is true.
        // A null tile marks a layer that came without tile data.
        if (entry.tiles[l] != nullptr)
            removed |= world.staticMesh.RemoveTilesIn(entry.tiles[l], entry.tiles[l] + 1) != 0;
    }
    // Only a tile that really left the static mesh raises the flag; dropping cached layers alone
    // does not.
    if (removed) world.navigationChanged = 1;
}

// The order matters: the cache and the mesh let go of the data before it is freed. Only layers[0]
// goes to wypNav_Free, so an entry without the resident flag must have its first layer at the
// start of its allocation. Resident entries point into their package's blob and free nothing.
void FreeEntry(const wypTileEntry& entry) {
    DropEntryData(entry);
    if ((entry.flags & kWypEntryPackageResident) == 0 && entry.layerCount > 0) wypNav_Free(entry.layers[0]);
}

} // namespace

bool wypNavWorld::AllocTileTable() {
    wypNavWorld& w = Get();
    w.tileTable = static_cast<wypTileEntry*>(wypNav_Alloc(sizeof(wypTileEntry) * kWypTileTableCapacity, 0));
    w.tileCount = 0;
    // Capacity 0 after a failed allocation makes AddTileEntry and RegisterTileEntries turn entries
    // away before they touch the null table.
    w.tileCapacity = w.tileTable != nullptr ? kWypTileTableCapacity : 0;
    if (w.tileTable == nullptr) tb::DebugPrintf("navigation: no memory for the tile table\n");
    return w.tileTable != nullptr;
}

void wypNavWorld::ClearTileTable() {
    wypNavWorld& w = Get();
    // The entries go first, since their data pointers are read from the table that is freed next.
    for (int32_t i = 0; i < w.tileCount; ++i) FreeEntry(w.tileTable[i]);
    wypNav_Free(w.tileTable);
    w.tileTable = nullptr;
    w.tileCount = 0;
    w.tileCapacity = 0;
}

// The returned pointer holds only until entries are removed: RemoveTileEntriesOf moves the last
// entry into a freed slot.
wypTileEntry* wypNavWorld::AddTileEntry(int32_t tileX, int32_t tileY, wypGraphClient* const* graphs,
                                        int32_t count) {
    wypNavWorld& w = Get();
    if (w.tileCount >= w.tileCapacity) {
        tb::DebugPrintf("navigation: the tile table holds %d entries; none more for (%d, %d)\n",
                        w.tileCapacity, tileX, tileY);
        return nullptr;
    }
    if (count > kWypMaxEntryGraphs) {
        tb::DebugPrintf("navigation: an entry for (%d, %d) of %d graphs keeps the first %d\n", tileX, tileY,
                        count, kWypMaxEntryGraphs);
        count = kWypMaxEntryGraphs;
    }
    wypTileEntry* entry = &w.tileTable[w.tileCount++];
    // Zeroing leaves owner null and the resident flag clear. FreeEntry and RemoveTileEntriesOf
    // tell merged entries from package ones by these two.
    std::memset(entry, 0, sizeof *entry);
    entry->tileX = tileX;
    entry->tileY = tileY;
    entry->graphCount = count;
    for (int32_t g = 0; g < count; ++g) entry->graphIds[g] = graphs[g]->EnsureGraphId();
    return entry;
}

bool wypNavWorld::AddTileEntryLayer(wypTileEntry* entry, uint8_t* layer, int32_t layerSize, uint8_t* tile,
                                    int32_t tileSize, uint64_t ref) {
    if (entry->layerCount >= kWypMaxEntryLayers) {
        tb::DebugPrintf("navigation: the entry for (%d, %d) holds %d layers; none more\n", entry->tileX,
                        entry->tileY, kWypMaxEntryLayers);
        return false;
    }
    // The five arrays run in parallel: index k means the same layer in each of them.
    const int32_t k = entry->layerCount++;
    entry->layers[k] = layer;
    entry->layerSizes[k] = layerSize;
    entry->tiles[k] = tile;
    entry->tileSizes[k] = tileSize;
    entry->refs[k] = ref;
    return true;
}

// Walks the blob with one cursor, at. An entry is x, y and graph count (12 bytes), 8 bytes per
// graph id, a 4-byte layer count, then for each layer a sized layer and a sized tile. With 2
// graphs the first layer record starts 12 + 16 + 4 = 32 bytes into the entry. Entries keep
// pointers into the blob, so it must outlive them.
void wypNavWorld::RegisterTileEntries(wypGraphClient* owner, wypRawBlobParm* blob) {
    if (blob == nullptr || blob->data == nullptr || blob->Size() < 4) return;
    auto* data = const_cast<uint8_t*>(blob->data);
    const int32_t entries = int32_t(LoadLe32(data));
    // Each layer's grids move up to their 16-byte boundary once per blob (as a graph's layers
    // do when they are loaded), so that one reader serves both.
    const bool move = blob->layersMoved == 0;
    // The move rewrites the blob in place; a second one would shift grids that already sit at
    // their boundary.
    blob->layersMoved = 1;
    uint64_t at = 4;
    for (int32_t e = 0; e < entries; ++e) {
        const int32_t tx = int32_t(LoadLe32(data + at)), ty = int32_t(LoadLe32(data + at + 4));
        const int32_t graphs = int32_t(LoadLe32(data + at + 8));
        at += 12;
        wypTileEntry* entry = nullptr;
        if (wypNavWorld& w = Get(); w.tileCount < w.tileCapacity) {
            entry = &w.tileTable[w.tileCount++];
            std::memset(entry, 0, sizeof *entry);
            entry->tileX = tx;
            entry->tileY = ty;
            entry->graphCount = graphs;
            for (int32_t g = 0; g < graphs; ++g) entry->graphIds[g] = LoadLe64(data + at + uint64_t(g) * 8);
            entry->flags = kWypEntryPackageResident;
            entry->owner = owner;
        } else if (move || e == 0) {
            tb::DebugPrintf(
                "navigation: the tile table is full; graph '%s' registers no merged tile for (%d, %d)\n",
                owner->name, tx, ty);
        }
        at += uint64_t(graphs) * 8;
        const int32_t layers = int32_t(LoadLe32(data + at));
        at += 4;
        for (int32_t l = 0; l < layers; ++l) {
            uint8_t* record = data + at;
            const uint32_t layerSize = LoadLe32(record);
            // Runs even when the table had no room, because layersMoved is already set and no
            // later pass would do it.
            if (move) {
                uint8_t* to = const_cast<uint8_t*>(wypLayer_Payload(record));
                // Source and target may overlap within the record, hence memmove.
                std::memmove(to, record + kWypLayerPayloadOffset, layerSize - kWypLayerMinSize);
            }
            at += 4 + uint64_t(layerSize);
            const int32_t tileSize = int32_t(LoadLe32(data + at));
            if (entry != nullptr)
                AddTileEntryLayer(entry, record + 4, int32_t(layerSize),
                                  tileSize > 0 ? data + at + 4 : nullptr, tileSize, 0);
            at += 4 + uint64_t(tileSize);
        }
    }
}

wypTileEntry* wypNavWorld::FindMergedTile(int32_t tileX, int32_t tileY, wypGraphClient* const* graphs,
                                          int32_t count) {
    wypNavWorld& w = Get();
    // Without this, a count of 0 would match an entry that has no graphs, as the loop below would
    // leave all true.
    if (count <= 0) return nullptr;
    for (int32_t i = 0; i < w.tileCount; ++i) {
        wypTileEntry& entry = w.tileTable[i];
        if (entry.tileX != tileX || entry.tileY != tileY || entry.graphCount != count) continue;
        bool all = true;
        // Equal counts plus every id listed means the same set, given distinct ids. An entry of
        // ids 7 and 9 matches a query for 9, 7, but not one for 7 alone.
        for (int32_t g = 0; g < count && all; ++g) all = ListsId(entry, graphs[g]->EnsureGraphId());
        if (all) return &entry;
    }
    return nullptr;
}

void wypNavWorld::RemoveTileEntriesOf(wypGraphClient* graph) {
    wypNavWorld& w = Get();
    const uint64_t id = graph->graphId;
    for (int32_t i = 0; i < w.tileCount;) {
        const wypTileEntry& entry = w.tileTable[i];
        // A package entry goes only with its owner, even if it lists other graphs; a merged one
        // goes with any graph it lists. Id 0 matches no merged entry.
        const bool goes = entry.owner == graph || (entry.owner == nullptr && id != 0 && ListsId(entry, id));
        if (!goes) {
            ++i;
            continue;
        }
        FreeEntry(entry);
        // The last entry fills the hole and is looked at in its turn.
        w.tileTable[i] = w.tileTable[--w.tileCount];
    }
}
