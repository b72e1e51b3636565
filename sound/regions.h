// Sound regions and the listener: a region (`dc::tWwiseRegion`) gives a place its reverb bus,
// its ambience and a priority. The listener's regions, found at its position each frame, make
// a stack of at most four that drives the ambience beds; merged into an emitter's own regions
// the stack gives the emitter's auxiliary sends.
//
//   RegionStack stack;
//   RegionStack_MergeByAmbience(&stack, {region, 0.5f}, eRegionOrder::kPriority);
//   MixAmbientBeds(&stack);                 // ambience bed volumes
//   SetRegionAuxSends(emitter, built);      // the emitter's sends
//
// Game thread, inside the sound update.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"
#include "shim/soundkit/soundkit.h"

#include <cstdint>

struct NameRegistry;

namespace sound::wwise {

class WwiseEmitter;
struct SoundEventClient;

static_assert(sizeof(dc::tWwiseRegion) == 40);
static_assert(sizeof(dc::tSoundPosition) == 1);

/// The client of a region record: its handle, and its entry in the package's name registry
/// under the hash of its name (an entry of that key is replaced; it is removed at destruction
/// only while it still names this client).
class WwiseRegionClient {
public:
    WwiseRegionClient(const dc::tWwiseRegion* record, const char* name, NameRegistry* registry = nullptr);
    ~WwiseRegionClient();
    WwiseRegionClient(const WwiseRegionClient&) = delete;
    WwiseRegionClient& operator=(const WwiseRegionClient&) = delete;

    const dc::tWwiseRegion* data;
    uint64_t nameHash;
    uint16_t handle;
    NameRegistry* registry;
    WwiseRegionClient* liveNext = nullptr;
    WwiseRegionClient* livePrev = nullptr;
};

/// The region clients of a package's "LevelSound" record (`dc::tLevelSound`), registered in
/// `registry`; a record whose region array does not hold up makes none (logged).
struct LevelSoundRegions {
    static constexpr uint32_t kMaxRegions = 1024;
    LevelSoundRegions(const void* levelSound, NameRegistry* registry);
    ~LevelSoundRegions();
    LevelSoundRegions(const LevelSoundRegions&) = delete;
    LevelSoundRegions& operator=(const LevelSoundRegions&) = delete;
    WwiseRegionClient** clients = nullptr;
    uint32_t count = 0;
};

/// An extra position of an emitter's game object; no data of its own.
class WwisePosition {};

struct RegionEntry {
    const dc::tWwiseRegion* region = nullptr;
    float weight = 0.0f;
    uint64_t key = 0; // the `Environment` name hash
    const SoundEventClient* ambienceClient = nullptr;
};

struct RegionStack {
    static constexpr uint32_t kMaxEntries = 4;
    RegionEntry entries[kMaxEntries];
    uint32_t count = 0;
    void Clear() { count = 0; }
};

enum class eRegionOrder : uint8_t { kPriority, kWeight };

/// The entry for a region with a weight; its key is its `Environment` hash.
RegionEntry MakeRegionEntry(const dc::tWwiseRegion* region, float weight);
/// Before the first entry the rule holds for; a full stack drops its last entry first.
void RegionStack_Insert(RegionStack* stack, const RegionEntry& entry, eRegionOrder order);
/// An entry of the same key and priority keeps the larger weight; else inserted.
void RegionStack_MergeByKey(RegionStack* stack, const RegionEntry& entry, eRegionOrder order);
/// Likewise by `Ambience`.
void RegionStack_MergeByAmbience(RegionStack* stack, const RegionEntry& entry, eRegionOrder order);
/// Only the entries with an `Environment` and the lowest priority among them stay.
void RegionStack_BestPriority(RegionStack* stack);

/// The blend weight of a point query's volume: (max + sum) x product.
inline float BlendWeight(float maxValue, float sumValue, float productValue) {
    return (maxValue + sumValue) * productValue;
}

/// The kit's sends of an emitter stack and the emitter's outside regions; the count, which
/// may exceed 4 (then nothing is sent).
uint32_t ComputeRegionAuxSends(const RegionStack& stack, const WwiseRegionClient* const* outside,
                               const float* outsideWeights, uint32_t outsideCount,
                               soundkit::AuxSendValue (&out)[8]);
void SetRegionAuxSends(WwiseEmitter* emitter, const RegionStack& stack);
/// The emitter's containing regions (priority order), the listener's merged in (weight order),
/// then the best-priority filter.
void BuildEmitterRegionStack(const WwiseEmitter* emitter, RegionStack* out);

// ---- the listener ---------------------------------------------------------------------------

/// A volume found at a point: its owner, sub-index, package, registry key and blend values.
struct VolumeHit {
    uint64_t object = 0;
    int32_t subIndex = 0;
    void* package = nullptr;
    uint64_t key = 0;
    float blendMax = 0.0f, blendSum = 0.0f, blendProduct = 1.0f;
};
constexpr uint32_t kMaxVolumeHits = 512;

struct ListenerState {
    Mat44 offset = Mat44_Identity();
    Mat44 world = Mat44_Identity();
    const Mat44* followed = nullptr; // the followed object's world matrix; null: none
    RegionStack regions;
};
ListenerState& Listener();

/// Listener world matrix, kit listeners 0 and 1, the listener's region stack and ambience.
void UpdateListener();

/// What regions, propagation and rays ask of physics and the creatures; a null entry counts a
/// seam and finds nothing (the ambience hand-over: the server's beds).
struct SpatialNeighbours {
    /// The collision server's point query: volumes containing the point.
    uint32_t (*pointQuery)(Float3 point, VolumeHit* hits, uint32_t capacity) = nullptr;
    /// The secondary world's overlaps (world 1) at the point.
    uint32_t (*gatherOverlaps)(Float3 point, VolumeHit* hits, uint32_t capacity) = nullptr;
    /// The record the key names in the hit's package (its registry, dependencies, permanent
    /// registry): a region client, or null with `registered` telling whether any record was found.
    WwiseRegionClient* (*resolveRegion)(void* package, uint64_t key, bool* registered) = nullptr;
    bool (*playerExists)() = nullptr;
    /// The ray test with the player's filter, from `from` to `to`.
    bool (*castRay)(Float3 from, Float3 to, Float3* hitPoint, Float3* hitNormal) = nullptr;
    /// Takes the ambience hand-over in place of the server's beds (SetAmbienceBedVolume).
    void (*ambienceBedVolume)(const SoundEventClient* event, float volume) = nullptr;
};
void SetSpatialNeighbours(const SpatialNeighbours& neighbours);
/// Hands an ambience event's volume to the ambience beds; a null event plays nothing.
void HandAmbienceBed(const SoundEventClient* event, float volume);
const SpatialNeighbours& SpatialNeighboursNow();

} // namespace sound::wwise

namespace sound {

/// Ambience weights of the listener's regions: type t = the first entry's priority; entries of
/// type t count fully, others while t's sum is below 1 and share what t leaves.
void MixAmbientBeds(wwise::RegionStack* stack);

} // namespace sound
