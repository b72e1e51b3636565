// Before a fast travel the renderer warms the destination: the package asset
// "FastTravelPreStreams" lists points with the LOD blocks and texture cells seen from each. The
// machine picks the entry nearest the arrival point and raises those requests every frame
// until streaming has caught up or the time limit runs out. Main thread.
//
//   renTravelPreStreamReset();
//   bool ready = renTravelPreStreamBegin(arrival, 10000);   // once per journey frame
//   renTravelPreStreamUpdate();                             // once a frame from the main loop
#pragma once

#include "framework/schema/storage.h"
#include "resources/wad_data_view.h"

#include <cstddef>
#include <cstdint>

class renStreamedLodManager;

constexpr const char* kRenTravelPreStreamsName = "FastTravelPreStreams";
constexpr int32_t kRenTravelPreStreamsType = 290;
constexpr uint32_t kRenTravelPreStreamTimeoutMs = 10000;
/// Beyond this distance from every entry nothing is worth pre-streaming.
constexpr float kRenTravelPreStreamReach = 100.0f;

struct renTravelCellRequest {
    float x;
    float y;
    uint8_t level;
    uint8_t pad[3];
};
static_assert(sizeof(renTravelCellRequest) == 12);

struct renTravelPreStreamEntry {
    float position[3];
    uint32_t pad0;
    dc::Array<uint64_t> lodKeys; // at 16, count at 24
    uint32_t pad1;
    dc::Array<renTravelCellRequest> cells; // at 32, count at 40
    uint32_t pad2;
};
static_assert(sizeof(renTravelPreStreamEntry) == 48);
static_assert(offsetof(renTravelPreStreamEntry, lodKeys) == 16);
static_assert(offsetof(renTravelPreStreamEntry, cells) == 32);

/// The asset: the entry array (pointer at 0, count at 8).
struct renTravelPreStreamAsset {
    dc::Array<renTravelPreStreamEntry> entries;
};

/// The asset once checked: every array lies inside its package's data block.
struct renTravelPreStreamTable {
    const renTravelPreStreamEntry* entries = nullptr;
    uint32_t count = 0;
};
/// False (logged, `out` empty) when the asset or any of its arrays leaves `view` or is
/// misaligned.
bool renTravelPreStreams_Read(const void* asset, const WadDataView& view, renTravelPreStreamTable* out);
/// The entry nearest `position` (the first of equals) and its distance; -1 for none.
int32_t renTravelPreStreams_Nearest(const renTravelPreStreamTable& table, const float position[3],
                                    float* distance);

enum eRenTravelPreStreamState : uint8_t {
    kRenTravelIdle = 0,
    kRenTravelStarted = 1,
    kRenTravelStreaming = 2,
    kRenTravelFinished = 3,
};

/// Where the machine finds the asset, its clock and the LOD manager. Null members take the
/// engine's: the asset from the current package, the performance counter, the global manager.
struct renTravelPreStreamHooks {
    const void* (*findAsset)(WadDataView* view) = nullptr;
    int64_t (*now)() = nullptr;
    uint64_t frequency = 0; // ticks per second of `now`
    renStreamedLodManager* (*lodManager)() = nullptr;
    /// Whether texture streaming runs (the LOD manager's idle check only counts then).
    bool (*textureStreaming)() = nullptr;
};
/// Null restores the engine's. Main thread.
void renTravelPreStream_Install(const renTravelPreStreamHooks* hooks);

void renTravelPreStreamReset();
/// True once the destination needs nothing more (or has nothing listed); false while streaming.
bool renTravelPreStreamBegin(const float position[4], uint32_t timeoutMs);
bool renTravelPreStreamBusy();
float renTravelPreStreamElapsedMs(int64_t now);
void renTravelPreStreamUpdate();

eRenTravelPreStreamState renTravelPreStreamState();
int32_t renTravelPreStreamChosenEntry();
