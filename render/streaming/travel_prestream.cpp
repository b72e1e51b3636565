/*
 * Drives a small state machine held in one global record. Begin, called repeatedly, reads and
 * checks the asset, picks an entry and starts the clock. Update then raises that entry's cell and
 * LOD requests on each call until the LOD manager is idle or the time limit passes, and Begin's
 * return value reports the outcome. The asset, clock and manager are reached through replaceable
 * hooks that fall back to the engine's own.
 */
#include "render/streaming/travel_prestream.h"

#include "core/system/debug_output.h"
#include "core/system/timer.h"
#include "render/streaming/lod_pack_toc.h"
#include "render/streaming/lod_seams.h"
#include "render/streaming/streamed_lod_manager.h"
#include "resources/wad_context.h"
#include "resources/wad_package.h"

#include <cmath>

namespace {

constexpr uint16_t kLodPreStreamed = 0x200;

// The member defaults are also the reset state. The default position is a valid arrival point, so
// Begin must test for idle as well as for a changed position.
struct PreStreamState {
    eRenTravelPreStreamState state = kRenTravelIdle;
    float position[4] = {0, 0, 0, 1};
    int64_t start = 0;
    uint32_t timeoutMs = kRenTravelPreStreamTimeoutMs;
    int32_t entry = -1;
    renTravelPreStreamTable table{};
};
constinit PreStreamState g_state{};
constinit renTravelPreStreamHooks g_hooks{};

// The lookup yields only an address, so the packages are walked to find the data block that bounds
// it. An asset that no package holds counts as not found.
const void* FindAssetInPackages(WadDataView* view) {
    const void* asset = Wad_FindAssetByName(kRenTravelPreStreamsName, nullptr, kRenTravelPreStreamsType);
    if (asset == nullptr) return nullptr;
    for (const WadPackage* package = WadPackage_First(); package != nullptr; package = package->next)
        if (package->HoldsAddress(asset)) {
            *view = {package->data, package->data + package->dataSize};
            return asset;
        }
    return nullptr;
}

int64_t Now() {
    return g_hooks.now != nullptr ? g_hooks.now() : Timer_GetTicks();
}

renStreamedLodManager* LodManager() {
    return g_hooks.lodManager != nullptr ? g_hooks.lodManager() : renStreamedLodManager_Get();
}

bool TextureStreaming() {
    return g_hooks.textureStreaming == nullptr || g_hooks.textureStreaming();
}

bool ReadTable(renTravelPreStreamTable* out) {
    WadDataView view{nullptr, nullptr};
    const void* asset = g_hooks.findAsset != nullptr ? g_hooks.findAsset(&view) : FindAssetInPackages(&view);
    return asset != nullptr && renTravelPreStreams_Read(asset, view, out);
}

void RequestEntry(const renTravelPreStreamEntry& entry) {
    // The arrays were checked when the table was read.
    const renTravelCellRequest* cells = entry.cells.Data();
    // Cells go first because they don't need the LOD manager; without one they are still
    // requested.
    for (uint32_t i = 0; i < entry.cells.Count(); ++i)
        LodSeam_RequestTextureCell(cells[i].x, cells[i].y, cells[i].level);
    renStreamedLodManager* lods = LodManager();
    if (lods == nullptr) return;
    const uint64_t* keys = entry.lodKeys.Data();
    // The frame fills the high half, so a later frame's word is larger whatever its low half:
    // frame 5 gives 0x57FFFFFFF. Widening to 64 bits must come before the shift.
    const uint64_t word = (uint64_t{renStreamingFrame()} << 32) | 0x7FFFFFFFu;
    for (uint32_t i = 0; i < entry.lodKeys.Count(); ++i) {
        const renLodKey key = lods->FindEntry(keys[i], nullptr);
        // An unknown key is skipped and the remaining keys are still requested.
        if (key.table == nullptr) continue;
        renStreamedLod* lod = lods->RequestLod(key);
        if (lod == nullptr) continue;
        lod->flags |= kLodPreStreamed;
        renStreamRaiseWord(lod->stamp, word);
    }
}

} // namespace

bool renTravelPreStreams_Read(const void* asset, const WadDataView& view, renTravelPreStreamTable* out) {
    *out = {};
    const auto* header = view.Record<renTravelPreStreamAsset>(asset);
    if (header == nullptr) {
        tb::DebugPrintf("%s: the asset lies outside its package data\n", kRenTravelPreStreamsName);
        return false;
    }
    // An empty list is a success with an empty table; Begin then finds no nearest entry and stays
    // idle.
    if (header->entries.Count() == 0) return true;
    uint32_t count = 0;
    const renTravelPreStreamEntry* entries = view.Elements(header->entries, &count);
    if (entries == nullptr) {
        tb::DebugPrintf("%s: %u entries do not fit the package data\n", kRenTravelPreStreamsName,
                        header->entries.Count());
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const renTravelPreStreamEntry& entry = entries[i];
        uint32_t n = 0;
        if ((entry.lodKeys.Count() != 0 && view.Elements(entry.lodKeys, &n) == nullptr) ||
            (entry.cells.Count() != 0 && view.Elements(entry.cells, &n) == nullptr)) {
            tb::DebugPrintf("%s: entry %u lists %u LOD keys and %u cells outside the package data\n",
                            kRenTravelPreStreamsName, i, entry.lodKeys.Count(), entry.cells.Count());
            return false;
        }
    }
    // Filled in only after every entry has passed. The table points into the package's data rather
    // than copying it, so that data must outlive the table.
    out->entries = entries;
    out->count = count;
    return true;
}

// Compares squared distances and takes one root at the end. From the origin, entries at (3,4,0)
// and (0,5,0) both give 25, so the first is kept and the distance is 5.
int32_t renTravelPreStreams_Nearest(const renTravelPreStreamTable& table, const float position[3],
                                    float* distance) {
    int32_t best = -1;
    float bestSquared = 0.0f;
    for (uint32_t i = 0; i < table.count; ++i) {
        const float* p = table.entries[i].position;
        const float dx = p[0] - position[0], dy = p[1] - position[1], dz = p[2] - position[2];
        const float squared = dx * dx + dy * dy + dz * dz;
        // A NaN position never wins; the first of equals does.
        if (best < 0 ? squared == squared : squared < bestSquared) {
            best = static_cast<int32_t>(i);
            bestSquared = squared;
        }
    }
    *distance = best >= 0 ? std::sqrt(bestSquared) : 0.0f;
    return best;
}

// The struct is copied, so the caller's need not outlive the call.
void renTravelPreStream_Install(const renTravelPreStreamHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : renTravelPreStreamHooks{};
}

// Installed hooks survive a reset.
void renTravelPreStreamReset() {
    g_state = PreStreamState{};
}

bool renTravelPreStreamBegin(const float position[4], uint32_t timeoutMs) {
    PreStreamState& s = g_state;
    const bool same = position[0] == s.position[0] && position[1] == s.position[1] &&
                      position[2] == s.position[2] && position[3] == s.position[3];
    // While started, streaming or finished, a repeat call with the same position changes nothing,
    // so the clock and limit of the first call stand. From idle, the asset is looked up again on
    // each call.
    if (!same || s.state == kRenTravelIdle) {
        for (int32_t i = 0; i < 4; ++i) s.position[i] = position[i];
        s.state = kRenTravelIdle;
        s.entry = -1;
        if (ReadTable(&s.table)) {
            float distance = 0.0f;
            const int32_t nearest = renTravelPreStreams_Nearest(s.table, position, &distance);
            if (nearest >= 0) {
                // Exactly 100 still starts. Finished, unlike idle, stops later calls for this
                // position from reading the table again.
                if (distance > kRenTravelPreStreamReach) {
                    s.state = kRenTravelFinished;
                    return true;
                }
                s.entry = nearest;
                s.state = kRenTravelStarted;
                s.start = Now();
                s.timeoutMs = timeoutMs;
            }
        }
    }
    return s.state != kRenTravelStarted && s.state != kRenTravelStreaming;
}

bool renTravelPreStreamBusy() {
    return g_state.state == kRenTravelStarted || g_state.state == kRenTravelStreaming;
}

float renTravelPreStreamElapsedMs(int64_t now) {
    const uint64_t frequency = g_hooks.now != nullptr ? g_hooks.frequency : Timer_GetFrequency();
    if (frequency == 0) return 0.0f;
    // Ticks are subtracted as integers before the conversion to float, which keeps small
    // differences between large counts. At 10,000,000 ticks per second, 25,000,000 ticks give 2500
    // ms.
    return static_cast<float>(now - g_state.start) * 1000.0f / static_cast<float>(frequency);
}

void renTravelPreStreamUpdate() {
    PreStreamState& s = g_state;
    if (!renTravelPreStreamBusy()) return;
    // Tested before anything else, so the limit ends the wait even if streaming never settles.
    if (renTravelPreStreamElapsedMs(Now()) >= static_cast<float>(s.timeoutMs)) {
        s.state = kRenTravelFinished;
        return;
    }
    renStreamedLodManager* lods = LodManager();
    // Idleness counts only once requests have been raised, since a manager not yet asked for
    // anything may also be idle. Finishing this way therefore takes at least two updates. With
    // texture streaming off, only the time limit ends the wait.
    if (s.state == kRenTravelStreaming && TextureStreaming() && (lods == nullptr || lods->IsIdle())) {
        s.state = kRenTravelFinished;
        return;
    }
    s.state = kRenTravelStreaming;
    if (s.entry >= 0 && static_cast<uint32_t>(s.entry) < s.table.count)
        RequestEntry(s.table.entries[s.entry]);
}

eRenTravelPreStreamState renTravelPreStreamState() {
    return g_state.state;
}

// Stays -1 when the nearest entry was out of reach; after a finished run it keeps the index used.
int32_t renTravelPreStreamChosenEntry() {
    return g_state.entry;
}
