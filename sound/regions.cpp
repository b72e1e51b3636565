/*
 * Keeps sound regions registered by name and handle, and works out how they shape what the
 * listener and the emitters hear. UpdateListener gathers the regions around the listener in a
 * small sorted stack, mixes their ambience beds, then cuts the stack down to the best priority.
 * BuildEmitterRegionStack merges that result with an emitter's own zones, so the listener has to
 * be updated first for it to be current. SetRegionAuxSends turns a stack into the emitter's aux
 * sends.
 */
#include "sound/regions.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "resources/name_registry.h"
#include "sound/builtin_emitters.h"
#include "sound/emitter.h"
#include "sound/emitter_math.h"
#include "sound/handle_slots.h"
#include "sound/sound_seams.h"

#include <algorithm>
#include <cstring>

namespace sound {

RegionSlots& RegionTable() {
    static RegionSlots table;
    return table;
}
wwise::WwiseRegionClient* RegionClientOf(const void* record) {
    return RegionTable().Holds(record) ? static_cast<wwise::WwiseRegionClient*>(const_cast<void*>(record))
                                       : nullptr;
}
GraphSlots& GraphTable() {
    static GraphSlots table;
    return table;
}
PortalSlots& PortalTable() {
    static PortalSlots table;
    return table;
}

} // namespace sound

namespace sound::wwise {

namespace {

SpatialNeighbours g_spatial;

bool HasEnvironment(const dc::tWwiseRegion* region) {
    return region != nullptr && region->Environment != nullptr && region->Environment[0] != '\0';
}

// A lower Priority number ranks first and a higher weight settles ties. The comparisons are
// strict, so an entry equal to a held one goes behind it.
bool RuleHolds(const RegionEntry& entry, const RegionEntry& other, eRegionOrder order) {
    if (order == eRegionOrder::kWeight) return entry.weight > other.weight;
    const uint8_t p = entry.region->Priority, q = other.region->Priority;
    return p < q || (p == q && entry.weight > other.weight);
}

// Duplicates fold into the held entry with the larger weight, not the sum: 0.3 and 0.5 give 0.5.
// The priority must match as well, so one environment at two priorities takes two places. A raised
// weight does not move the held entry.
template <class Same>
void Merge(RegionStack* stack, const RegionEntry& entry, eRegionOrder order, Same same) {
    if (entry.region == nullptr) return;
    for (uint32_t i = 0; i < stack->count; ++i) {
        RegionEntry& held = stack->entries[i];
        if (same(held) && held.region->Priority == entry.region->Priority) {
            held.weight = std::max(held.weight, entry.weight);
            return;
        }
    }
    RegionStack_Insert(stack, entry, order);
}

} // namespace

WwiseRegionClient::WwiseRegionClient(const dc::tWwiseRegion* record, const char* name, NameRegistry* names)
    : data(record), nameHash(name != nullptr ? StringHash64NoCase(name) : 0), handle(RegionTable().Add(this)),
      registry(names) {
    LiveClients<WwiseRegionClient>::Link(this);
    if (registry == nullptr || nameHash == 0) return;
    // A name already in the registry is pointed at this client; otherwise it is added. A region
    // with a null name has hash 0 and is not listed, but it still has its handle.
    const bool listed = registry->ContainsHash(nameHash) ? registry->SetClientHash(nameHash, this)
                                                         : registry->AddHash(nameHash, this);
    if (!listed) tb::DebugPrintf("sound: region '%s' could not be registered\n", name);
}

WwiseRegionClient::~WwiseRegionClient() {
    LiveClients<WwiseRegionClient>::Unlink(this);
    RegionTable().Remove(this);
    // A later region of the same name may have taken the entry over. Removing it then would make
    // that live region unfindable, so the entry goes only while it still points here.
    if (registry != nullptr && nameHash != 0 && registry->ContainsHash(nameHash) &&
        registry->Find(nameHash) == this)
        registry->RemoveHash(nameHash);
}

LevelSoundRegions::LevelSoundRegions(const void* levelSound, NameRegistry* registry) {

    if (levelSound == nullptr) return;
    dc::tLevelSound record;
    std::memcpy(&record, levelSound, sizeof record); // package data keeps no alignment promise
    const uint32_t n = record.Regions.Count();
    dc::tWwiseRegion* regions = record.Regions.Data();
    if (n == 0) return;
    if (regions == nullptr || n > kMaxRegions) {
        tb::DebugPrintf("sound: a LevelSound record with %u regions does not hold up; no regions made\n", n);
        return;
    }
    clients = new WwiseRegionClient*[n];
    for (uint32_t i = 0; i < n; ++i) {
        const char* name = regions[i].Name;
        // The client keeps a pointer to its record, not a copy, so the region data must outlive
        // it. count rises with the clients made, and the destructor counts it back down.
        clients[count++] = new WwiseRegionClient(&regions[i], name, registry);
    }
}

LevelSoundRegions::~LevelSoundRegions() {
    while (count > 0) delete clients[--count];
    delete[] clients;
}

RegionEntry MakeRegionEntry(const dc::tWwiseRegion* region, float weight) {
    RegionEntry entry;
    entry.region = region;
    entry.weight = weight;
    // Regions without an environment share key 0, so RegionStack_MergeByKey folds those of equal
    // priority into one.
    entry.key = HasEnvironment(region) ? StringHash64NoCase(region->Environment) : 0;
    return entry;
}

void RegionStack_Insert(RegionStack* stack, const RegionEntry& entry, eRegionOrder order) {
    if (entry.region == nullptr) return;
    uint32_t at = stack->count;
    for (uint32_t i = 0; i < stack->count; ++i) {
        if (RuleHolds(entry, stack->entries[i], order)) {
            at = i;
            break;
        }
    }
    if (at == stack->count) {
        if (stack->count < RegionStack::kMaxEntries) stack->entries[stack->count++] = entry;
        return;
    }
    // A full stack gives up its last entry here; an entry that would itself rank last was dropped
    // above. By weight, 0.6 going into 0.9, 0.5, 0.2 finds at = 1, and the tail moves back from
    // its end so that nothing is overwritten: 0.9, 0.6, 0.5, 0.2, without the 0.2 if the stack was
    // full.
    if (stack->count == RegionStack::kMaxEntries) --stack->count;
    for (uint32_t i = stack->count; i > at; --i) stack->entries[i] = stack->entries[i - 1];
    stack->entries[at] = entry;
    ++stack->count;
}

void RegionStack_MergeByKey(RegionStack* stack, const RegionEntry& entry, eRegionOrder order) {
    Merge(stack, entry, order, [&](const RegionEntry& held) { return held.key == entry.key; });
}

void RegionStack_MergeByAmbience(RegionStack* stack, const RegionEntry& entry, eRegionOrder order) {
    if (entry.region == nullptr) return;
    Merge(stack, entry, order,
          [&](const RegionEntry& held) { return held.region->Ambience == entry.region->Ambience; });
}

void RegionStack_BestPriority(RegionStack* stack) {
    // 256 is above any uint8_t priority, so if no entry has an environment, nothing matches and
    // the stack ends up empty. Regions without one do not set the best: priorities 1 (no
    // environment), 2, 2 and 3 leave the two 2s.
    uint32_t best = 256;
    for (uint32_t i = 0; i < stack->count; ++i)
        if (HasEnvironment(stack->entries[i].region))
            best = std::min<uint32_t>(best, stack->entries[i].region->Priority);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < stack->count; ++i) {
        const RegionEntry& entry = stack->entries[i];
        if (HasEnvironment(entry.region) && entry.region->Priority == best) stack->entries[kept++] = entry;
    }
    stack->count = kept;
}

uint32_t ComputeRegionAuxSends(const RegionStack& stack, const WwiseRegionClient* const* outside,
                               const float* outsideWeights, uint32_t outsideCount,
                               soundkit::AuxSendValue (&out)[8]) {
    (void)outsideWeights; // outside regions share what the stack leaves, whatever their weight
    uint32_t count = 0;
    float sum = 0.0f;
    for (uint32_t i = 0; i < stack.count; ++i) {
        const dc::tWwiseRegion* region = stack.entries[i].region;
        out[count++] = {HasEnvironment(region) ? soundkit::GetIDFromString(region->Environment) : 0u,
                        stack.entries[i].weight};
        sum += stack.entries[i].weight;
    }
    // The outside regions split the rest in equal parts and bring the sends to four at most. One
    // entry of 0.7 and two outside regions give 0.7, 0.15 and 0.15; once the stack sums to 1 they
    // get nothing.
    if (sum < 1.0f && outsideCount > 0 && stack.count < 4) {
        const uint32_t m = std::min<uint32_t>(outsideCount, 4 - stack.count);
        for (uint32_t i = 0; i < m; ++i) {
            // A null region, or one without an environment, sends to ID 0 yet still takes its part
            // of the rest.
            const dc::tWwiseRegion* region = outside[i] != nullptr ? outside[i]->data : nullptr;
            out[count++] = {HasEnvironment(region) ? soundkit::GetIDFromString(region->Environment) : 0u,
                            (1.0f - sum) / static_cast<float>(m)};
        }
    }
    return count;
}

void SetRegionAuxSends(WwiseEmitter* emitter, const RegionStack& stack) {
    const WwiseRegionClient* outside[EmitterZoneState::kMaxZones] = {};
    float weights[EmitterZoneState::kMaxZones] = {};
    const EmitterZoneState& z = emitter->zoneState;
    const uint32_t outsideCount = static_cast<uint32_t>(std::clamp(z.outsideCount, 0, 4));
    for (uint32_t i = 0; i < outsideCount; ++i) {
        outside[i] = RegionTable().Get(z.outside[i].region);
        weights[i] = z.outside[i].weight;
    }
    soundkit::AuxSendValue sends[8];
    const uint32_t count = ComputeRegionAuxSends(stack, outside, weights, outsideCount, sends);
    emitter->SetAuxSends(sends, count);
}

void BuildEmitterRegionStack(const WwiseEmitter* emitter, RegionStack* out) {
    out->Clear();
    const EmitterZoneState& z = emitter->zoneState;
    for (int32_t i = 0; i < z.zoneCount && i < 4; ++i) {
        const WwiseRegionClient* region = RegionTable().Get(z.zones[i].region);
        if (region != nullptr)
            RegionStack_MergeByKey(out, MakeRegionEntry(region->data, z.zones[i].weight),
                                   eRegionOrder::kPriority);
    }
    // The listener's regions go in by weight after the zones were sorted by priority. An
    // environment both hold at the same priority keeps the larger weight, and the final cut
    // removes whatever the mixed order left at other priorities.
    const RegionStack& listener = Listener().regions;
    for (uint32_t i = 0; i < listener.count; ++i)
        RegionStack_MergeByKey(out, listener.entries[i], eRegionOrder::kWeight);
    RegionStack_BestPriority(out);
}

ListenerState& Listener() {
    static ListenerState listener;
    return listener;
}

void SetSpatialNeighbours(const SpatialNeighbours& neighbours) {
    g_spatial = neighbours;
}
const SpatialNeighbours& SpatialNeighboursNow() {
    return g_spatial;
}

void HandAmbienceBed(const SoundEventClient* event, float volume) {
    if (event == nullptr) return; // no registered event: nothing plays
    if (g_spatial.ambienceBedVolume != nullptr)
        g_spatial.ambienceBedVolume(event, volume);
    else
        SetAmbienceBedVolume(event, volume);
}

void UpdateListener() {
    ListenerState& l = Listener();
    if (l.followed != nullptr) {
        Mat44::Mul(*l.followed, l.world, l.offset);
    } else {
        l.world = l.offset;
    }
    const Float3 at = MatrixRow(l.world, 3);
    soundkit::SoundPosition kit{};
    ToKitSoundPosition(&kit, at, MatrixRow(l.world, 2));
    soundkit::SetListenerPosition(kit, 0);
    soundkit::SetListenerPosition(kit, 1);
    SetListenerPosition(at);

    l.regions.Clear();
    // Static keeps the array off the stack, so this function must not run twice at once. Slots
    // past count may hold old hits and are not read.
    static VolumeHit hits[kMaxVolumeHits];
    uint32_t count = 0;
    if (g_spatial.pointQuery != nullptr) {
        count = std::min(g_spatial.pointQuery(at, hits, kMaxVolumeHits), kMaxVolumeHits);
    } else {
        SoundSeam(eSoundSeam::kPhysics_PointQuery);
    }
    // A hit ends in one of three ways: a resolved region joins the stack, an unregistered key is
    // tried as an ambience event at full volume, and a registered key without a region is passed
    // over.
    for (uint32_t i = 0; i < count; ++i) {
        bool registered = false;
        WwiseRegionClient* region = nullptr;
        if (g_spatial.resolveRegion != nullptr) {
            region = g_spatial.resolveRegion(hits[i].package, hits[i].key, &registered);
        } else {
            SoundSeam(eSoundSeam::kRegions_Resolve);
            registered = true; // nothing known: neither a region nor an ambience volume
        }
        if (region != nullptr) {
            const float weight = BlendWeight(hits[i].blendMax, hits[i].blendSum, hits[i].blendProduct);
            RegionStack_MergeByAmbience(&l.regions, MakeRegionEntry(region->data, weight),
                                        eRegionOrder::kPriority);
        } else if (!registered) {
            HandAmbienceBed(FindEventClient(hits[i].key, 1), 1.0f);
        }
    }
    // The beds are mixed before the cut, because RegionStack_BestPriority also drops regions
    // without an environment and those of lower rank, whose ambience still counts here.
    MixAmbientBeds(&l.regions);
    RegionStack_BestPriority(&l.regions);
}

} // namespace sound::wwise

namespace sound {

void MixAmbientBeds(wwise::RegionStack* stack) {
    if (stack->count == 0) return;
    struct Item {
        uint64_t hash;
        float weight;
        uint8_t type;
        uint32_t entry; // the first entry of this ambience: its cached client
    } items[wwise::RegionStack::kMaxEntries];
    uint32_t itemCount = 0;
    // The stack must come in sorted by priority: t is then the best one, and sum is complete
    // before an entry of another priority is tested against it.
    const uint8_t t = stack->entries[0].region->Priority;
    float sum = 0.0f, other = 0.0f;
    for (uint32_t i = 0; i < stack->count; ++i) {
        const dc::tWwiseRegion* region = stack->entries[i].region;
        if (region->Ambience == 0) continue;
        if (region->Priority != t && sum >= 1.0f) continue;
        const float weight = stack->entries[i].weight;
        (region->Priority == t ? sum : other) += weight;
        uint32_t k = 0;
        while (k < itemCount && items[k].hash != region->Ambience) ++k;
        if (k < itemCount) {
            // An ambience shared by several regions is handed over once, with its weights added up
            // to at most 1.
            items[k].weight = std::min(items[k].weight + weight, 1.0f);
        } else {
            items[itemCount++] = {region->Ambience, std::min(weight, 1.0f), region->Priority, i};
        }
    }
    for (uint32_t k = 0; k < itemCount; ++k) {
        wwise::RegionEntry& entry = stack->entries[items[k].entry];
        if (entry.ambienceClient == nullptr) entry.ambienceClient = wwise::FindEventClient(items[k].hash, 1);
        float volume = items[k].weight;
        // The best priority keeps its weights and the others divide what it leaves in proportion.
        // With 0.6 at t and 0.5 and 0.3 elsewhere, other is 0.8 and the volumes are 0.5 / 0.8 *
        // 0.4 = 0.25 and 0.3 / 0.8 * 0.4 = 0.15, so the total is 1.
        if (items[k].type != t) volume = other > 0.0f ? volume / other * (1.0f - sum) : 0.0f;
        wwise::HandAmbienceBed(entry.ambienceClient, std::clamp(volume, 0.0f, 1.0f));
    }
}

} // namespace sound
