/*
 * Turns package records into one process-wide map of realms, regions and markers, with a
 * dictionary from wad hash to region id. Build counts everything first, takes memory for exactly
 * that many tokens, then constructs them parent by parent, so the children of one parent sit side
 * by side and can be described by a first index and a count. Tokens keep pointers to their
 * records, so the package data must stay in place until Release. Requested states wait in the
 * token until ApplyPendingState moves them into effect, and Reset returns to the records' initial
 * states.
 */
#include "gameplay/quests/world_map.h"

#include "core/memory/heap_zone.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/flags/flag_registry.h"
#include "gameplay/quests/map_icon_table.h"
#include "gameplay/quests/quest_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Constant-initialised, so Instance() does not depend on the order in which static objects are set
// up.
constinit WorldMapData g_worldMap;

/// `count` tokens' room, 16-aligned; null for none or no room.
template <class Token> Token* TakeTokens(HeapZone* heap, uint64_t count) {
    if (count == 0) return nullptr;
    const uint64_t bytes = count * sizeof(Token);
    // The allocator takes a 32-bit size, so a larger total is refused here; the cast would
    // otherwise cut it down to a small block.
    return heap != nullptr && bytes <= UINT32_MAX
               ? static_cast<Token*>(Mem_HeapAlloc(heap, uint32_t(bytes), 16))
               : nullptr;
}

template <class Token> void FreeTokens(MapTokenList<Token>& list) {
    // Runs up to count, not capacity, because only that many tokens have been constructed. After a
    // failed build count is still 0 and just the storage is returned.
    for (uint32_t i = 0; i < list.count; ++i) list.items[i].~Token();
    if (list.items != nullptr) Mem_Free(list.items);
    list = {};
}

template <class T>
const T* Elements(const WadDataView& view, const dc::Array<T>& array, uint32_t* count, const char* what) {
    const T* elements = view.Elements(array, count);
    // An empty array is normal and stays silent; only one that claims elements the view rejects is
    // reported.
    if (elements == nullptr && array.Count() != 0)
        tb::DebugPrintf("WorldMapData: %u %s lie outside their package; passed over\n", array.Count(), what);
    return elements;
}

} // namespace

MapToken::MapToken(const dc::tMapToken* record, int32_t initialState, const FlagRegistry* registry,
                   const WadDataView& view)
    : data(record), flagRegistry(registry), state(initialState) {
    const char* icon = record->Icon != nullptr ? view.Text(record->Icon) : nullptr;
    iconHash = icon != nullptr ? StringHash64NoCase(icon) : 0;
    uint32_t count = 0;
    const uint64_t* hashes = view.Elements(record->Flags, &count);
    for (uint32_t i = 0; i < count && registry != nullptr; ++i) {
        const int32_t position = registry->Find(hashes[i]);
        // Position 2 sets 0b100. The remainder keeps the shift below 64, beyond which it would be
        // undefined.
        if (position >= 0) flags |= uint64_t(1) << (position % 64);
    }
}

// The return value is the number of extra bytes after the id and state. Zero here keeps realm and
// marker records at 12 bytes.
uint32_t MapToken::SaveExtra(uint8_t*, const dc::tMapToken*) const {
    return 0;
}

uint32_t MapToken::LoadExtra(const uint8_t*) {
    return 0;
}

bool MapToken::ApplyPendingState() {
    const int32_t pending = pendingState;
    // Cleared before the range check, so a bad value such as 5 is consumed and the token keeps its
    // current state.
    pendingState = -1;
    if (pending < 0 || pending >= _kStateCount) return false;
    state = pending;
    return true;
}

void MapToken::ApplyCoordinates(const MapCoordsSource& coords) {
    for (uint32_t i = 0; i < coords.count; ++i) {
        const dc::tMapCoords& record = coords.records[i];
        if (record.uID != data->uID) continue;
        Coordinates[0] = HalfToFloatFast(record.Position.X.bits);
        Coordinates[1] = HalfToFloatFast(record.Position.Y.bits);
        Coordinates[2] = HalfToFloatFast(record.Position.Z.bits);
        // The usual homogeneous convention: 1 for a position, 0 below for a direction.
        Coordinates[3] = 1.0f;
        ForwardDir[0] = HalfToFloatFast(record.ForwardDir.X.bits);
        ForwardDir[1] = HalfToFloatFast(record.ForwardDir.Y.bits);
        ForwardDir[2] = HalfToFloatFast(record.ForwardDir.Z.bits);
        ForwardDir[3] = 0.0f;
        wadName = record.WadName != nullptr ? coords.view.Text(record.WadName) : nullptr;
        // The first record with this id wins. A token with no match leaves the loop with its
        // coordinates and wad name untouched.
        return;
    }
}

Realm::Realm(const dc::tRealm* record, int32_t realmIndex, int32_t first, uint32_t count,
             const FlagRegistry* registry, const WadDataView& view)
    : MapToken(record, record->InitState, registry, view), index(realmIndex), firstRegion(first),
      regionCount(int32_t(count)) {}

Region::Region(const dc::tRegion* record, int32_t regionIndex, int32_t realm, int32_t first, uint32_t count,
               const FlagRegistry* registry, const WadDataView& view)
    : MapToken(record, record->InitState, registry, view), index(regionIndex), realmIndex(realm),
      firstMarker(first), markerCount(int32_t(count)), view(view) {
    summaries = Elements(view, record->Summary, &summaryCount, "region summaries");
    // Shortening the count is enough to drop the surplus; the pointer still refers to the
    // package's full array.
    if (summaryCount > kMaxSummaries) {
        tb::DebugPrintf("WorldMapData: region %016llx lists %u summaries; those from %u on are ignored\n",
                        static_cast<unsigned long long>(record->uID), summaryCount, kMaxSummaries);
        summaryCount = kMaxSummaries;
    }
}

uint16_t Region::PowerLevel() const {
    // An override of 0 means there is none: record 5 with override 0 gives 5, with override 40 it
    // gives 40.
    return powerLevelOverride != 0 ? powerLevelOverride : uint16_t(Record()->PowerLevel);
}

uint32_t Region::SaveExtra(uint8_t* out, const dc::tMapToken*) const {
    const uint16_t power = PowerLevel();
    std::memcpy(out, &discoveredSummaries, 4);
    std::memcpy(out + 4, &power, 2);
    // The last two bytes are unused but written as zero, so equal regions always save to equal
    // bytes.
    out[6] = out[7] = 0;
    return kExtraBytes;
}

uint32_t Region::LoadExtra(const uint8_t* in) {
    std::memcpy(&discoveredSummaries, in, 4);
    // The saved level was the one in effect, so a region that saved its record's 5 comes back with
    // an override of 5. No length is passed in, so the caller must have checked that 8 bytes are
    // there.
    std::memcpy(&powerLevelOverride, in + 4, 2);
    return kExtraBytes;
}

Marker::Marker(const dc::tMarker* record, int32_t markerIndex, int32_t region, const FlagRegistry* registry,
               const WadDataView& view)
    : MapToken(record, record->InitState, registry, view), index(markerIndex), regionIndex(region) {}

WorldMapData& WorldMapData::Instance() {
    return g_worldMap;
}

void WorldMapData::Build(const WorldMapSource& source) {
    Release();
    registry_ = source.registry;
    const WadDataView& view = source.mapView;
    uint32_t realmCount = 0;
    const dc::tRealm* realmRecords = nullptr;
    if (source.map != nullptr) realmRecords = Elements(view, source.map->Realms, &realmCount, "realms");

    // The counting pass: every array is checked here and again, the same way, below.
    uint64_t regionTotal = 0, markerTotal = 0, wadTotal = 0;
    for (uint32_t k = 0; k < realmCount; ++k) {
        uint32_t regionCount = 0;
        // Uses the view directly and not the logging helper, so a bad array is reported once, in
        // the second pass.
        const dc::tRegion* regionRecords = view.Elements(realmRecords[k].Regions, &regionCount);
        regionTotal += regionCount;
        for (uint32_t i = 0; i < regionCount; ++i) {
            uint32_t count = 0;
            view.Elements(regionRecords[i].Markers, &count);
            markerTotal += count;
            view.Elements(regionRecords[i].Wads, &count);
            wadTotal += count;
        }
    }

    // At least 1 even without wads, which gives two slots. Four hashes give a last index of 5 and
    // so six slots.
    const uint64_t wadLastIndex = std::max<uint64_t>(1, Quest_DictionaryLastIndex(wadTotal));
    realms.items = TakeTokens<Realm>(source.heap, realmCount);
    regions.items = TakeTokens<Region>(source.heap, regionTotal);
    markers.items = TakeTokens<Marker>(source.heap, markerTotal);
    // Rounds the dictionary object's size up to a multiple of 16 so the slots behind it are
    // aligned: 40 would become 48.
    const uint64_t header = (sizeof(MapWadDictionary) + 15) & ~uint64_t(15);
    const uint64_t wadBytes = header + (wadLastIndex + 1) * sizeof(MapWadDictionary::Slot);
    block_ = source.heap != nullptr && wadBytes <= UINT32_MAX
                 ? Mem_HeapAlloc(source.heap, uint32_t(wadBytes), 16)
                 : nullptr;
    // TakeTokens also returns null for a count of zero, so null is a failure only where tokens
    // were wanted. One failed allocation gives up the whole map.
    if (block_ == nullptr || (realmCount != 0 && realms.items == nullptr) ||
        (regionTotal != 0 && regions.items == nullptr) || (markerTotal != 0 && markers.items == nullptr)) {
        tb::DebugPrintf(
            "WorldMapData: no room for %u realms, %llu regions and %llu markers; the map stays empty\n",
            realmCount, static_cast<unsigned long long>(regionTotal),
            static_cast<unsigned long long>(markerTotal));
        Release();
        return;
    }
    wads = new (block_) MapWadDictionary(
        reinterpret_cast<MapWadDictionary::Slot*>(static_cast<uint8_t*>(block_) + header), wadLastIndex);
    realms.capacity = realmCount;
    regions.capacity = uint32_t(regionTotal);
    markers.capacity = uint32_t(markerTotal);

    MapCoordsSource coords;
    if (source.coords != nullptr) {
        coords.records =
            Elements(source.coordsView, source.coords->Coordinates, &coords.count, "coordinates");
        coords.view = source.coordsView;
    }

    for (uint32_t k = 0; k < realmCount; ++k) {
        const dc::tRealm& realm = realmRecords[k];
        uint32_t regionCount = 0;
        const dc::tRegion* regionRecords = Elements(view, realm.Regions, &regionCount, "regions");
        // Taken before any of this realm's regions are added, so it is the index the first of them
        // will get.
        const int32_t s = int32_t(regions.count);
        new (&realms.items[realms.count])
            Realm(&realm, int32_t(realms.count), s, regionCount, registry_, view);
        // Raised only after the constructor has run, which keeps count equal to the number of live
        // tokens that FreeTokens may destroy.
        ++realms.count;
        for (uint32_t i = 0; i < regionCount; ++i) {
            const dc::tRegion& region = regionRecords[i];
            uint32_t markerCount = 0;
            const dc::tMarker* markerRecords = Elements(view, region.Markers, &markerCount, "markers");
            const int32_t t = int32_t(markers.count);
            new (&regions.items[regions.count])
                Region(&region, int32_t(regions.count), int32_t(k), t, markerCount, registry_, view);
            ++regions.count;
            for (uint32_t m = 0; m < markerCount; ++m) {
                // s + i is the index of the region just constructed; regions.count has already
                // moved one past it.
                Marker* marker = new (&markers.items[markers.count])
                    Marker(&markerRecords[m], int32_t(markers.count), s + int32_t(i), registry_, view);
                ++markers.count;
                marker->ApplyCoordinates(coords);
            }
            uint32_t wadCount = 0;
            const uint64_t* wadHashes = Elements(view, region.Wads, &wadCount, "wad names");
            // When two regions list the same wad, the later one in build order is the one a lookup
            // returns.
            for (uint32_t w = 0; w < wadCount; ++w) wads->Insert(wadHashes[w], region.uID);
        }
    }
    MapIconTable::Clear();
}

// Leaves every pointer null and every list empty, so it can run on an empty map or twice in a row;
// Build relies on that when it calls this first. The dictionary lives inside block_, so its
// pointer has to go together with the block.
void WorldMapData::Release() {
    FreeTokens(realms);
    FreeTokens(regions);
    FreeTokens(markers);
    if (block_ != nullptr) Mem_Free(block_);
    block_ = nullptr;
    wads = nullptr;
    registry_ = nullptr;
}

void WorldMapData::Reset() {
    for (int32_t kind = 0; kind < kTokenKindCount; ++kind)
        for (uint32_t i = 0; i < CountOf(kind); ++i) {
            MapToken* token = TokenAt(kind, i);
            // Only the state is restored. Pending requests stay queued and can still take effect
            // afterwards.
            token->state = token->data->InitState;
        }
    // Marks and overrides belong to the game being left (a new game must not inherit them); the
    // block a restore loads brings its own back, since regions carrying them are always saved.
    for (uint32_t i = 0; i < regions.count; ++i) {
        regions.items[i].discoveredSummaries = 0;
        regions.items[i].powerLevelOverride = 0;
    }
    // Clears just these three bits; any other fast travel flag survives the reset.
    fastTravel_.flags &= ~(FastTravelState::kChosen | FastTravelState::kTravelling | FastTravelState::kPreStream);
    fastTravel_.callback.target.kind = LuaCallbackTarget::kNone;
    const float idle[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(fastTravel_.position, idle, sizeof idle);
    if (fastTravelHost.resetPreStream != nullptr) fastTravelHost.resetPreStream();
}

// Does no bounds check: index must be below CountOf(kind). Any kind other than realm or region
// lands on the markers, while CountOf gives 0 for an unknown kind, so a loop bounded by CountOf
// never gets here with one. The address is taken from the typed list because the token types
// differ in size.
MapToken* WorldMapData::TokenAt(int32_t kind, uint32_t index) const {
    switch (kind) {
    case kTokenKindRealm:
        return &realms.items[index];
    case kTokenKindRegion:
        return &regions.items[index];
    default:
        return &markers.items[index];
    }
}

uint32_t WorldMapData::CountOf(int32_t kind) const {
    switch (kind) {
    case kTokenKindRealm:
        return realms.count;
    case kTokenKindRegion:
        return regions.count;
    case kTokenKindMarker:
        return markers.count;
    default:
        return 0;
    }
}
