// The world map: realms hold regions, regions hold markers. The shape comes from the package
// records "MAP_PERM_DATA" and "MAP_COORDS_PERM_DATA", read in place (every array and text
// checked against its package); only token states, region extras and pending requests change in
// play. State changes are requested (SetTokenState) and applied by the next Update. Main thread.
//
//   WorldMapData& map = WorldMapData::Instance();
//   map.Build({mapInfo, mapView, coords, coordsView, FlagRegistry_Get(kFlagRegistryMap), heap});
//   map.SetTokenState(markerId, kDiscovered, kTokenKindMarker);
//   map.Update();
//
// Other names for these: MapPermData_Load is Build, WorldMap::UpdateEntries is Update;
// IsRegionGoalDiscovered is IsSummaryDiscovered, AllRegionSummariesCompleted and
// WorldMap::AreSummariesComplete are AllQuestSummariesComplete, CollectRealmSummary is
// BuildRealmSummary, Region::PushSummaryInfo is Region::PushSummaryTable.
#pragma once

#include "framework/containers/fixed_dictionary.h"
#include "framework/schema/schema_types.h"
#include "lua/hooks/lua_callback.h"
#include "resources/wad_data_view.h"

#include <cstddef>
#include <cstdint>

struct FlagRegistry;
struct HeapZone;
class goGameObject;
struct lua_State;
class QuestManager;
namespace tb {
class AllocatorInterface;
}

enum eTokenState : int32_t { kUndiscovered = 0, kDiscovered = 1, kDiscoveredButLocked = 2, _kStateCount = 3 };
enum eTokenKind : int32_t {
    kTokenKindRealm = 0,
    kTokenKindRegion = 1,
    kTokenKindMarker = 2,
    kTokenKindCount = 3
};

inline constexpr const char kMapInfoAsset[] = "MAP_PERM_DATA";
inline constexpr const char kMapCoordsAsset[] = "MAP_COORDS_PERM_DATA";
constexpr int32_t kMapInfoType = 1045;
constexpr int32_t kMapCoordsType = 1034;
/// The kinds of a region summary record; quest groups are the only one.
enum eSummaryType : uint8_t { kSummaryQuest = 0 };
/// How a summary's discovered mark gets set: on request only, with the region's state, or once
/// one of its quests has started.
enum eDiscoveryType : uint8_t { kDiscoveryManual = 0, kDiscoveryAuto = 1, kDiscoveryOnIncrement = 2 };
/// The UI notification kind a realm discovery posts.
constexpr int32_t kRealmNotificationKind = 4;

// Records that derive from a base record are not standard layout; the package data fixes their layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(dc::tMapInfo) == 32 && offsetof(dc::tMapInfo, MapFlags) == 0 &&
              offsetof(dc::tMapInfo, Realms) == 16);
static_assert(sizeof(dc::tMapToken) == 48);
static_assert(offsetof(dc::tMapToken, uID) == 0 && offsetof(dc::tMapToken, Icon) == 8 &&
              offsetof(dc::tMapToken, LamsName) == 16 && offsetof(dc::tMapToken, LamsDescription) == 20 &&
              offsetof(dc::tMapToken, HeightOffset) == 24 && offsetof(dc::tMapToken, InitState) == 28 &&
              offsetof(dc::tMapToken, Flags) == 32);
static_assert(sizeof(dc::tRealm) == 64 && offsetof(dc::tRealm, Regions) == 48);
static_assert(sizeof(dc::tRegion) == 104 && offsetof(dc::tRegion, PowerLevel) == 48 &&
              offsetof(dc::tRegion, Markers) == 56 && offsetof(dc::tRegion, Wads) == 72 &&
              offsetof(dc::tRegion, Summary) == 88);
static_assert(sizeof(dc::tMarker) == 72 && offsetof(dc::tMarker, FastTravel) == 48 &&
              offsetof(dc::tMarker, Priority) == 56 && offsetof(dc::tMarker, Radius) == 60 &&
              offsetof(dc::tMarker, OffsetX) == 64 && offsetof(dc::tMarker, OffsetY) == 68);
static_assert(sizeof(dc::tSummary) == 24 && offsetof(dc::tSummary, Type) == 0 &&
              offsetof(dc::tSummary, Name) == 8 && offsetof(dc::tSummary, LamsName) == 16 &&
              offsetof(dc::tSummary, Discovery) == 20);
static_assert(sizeof(dc::tQuestSummary) == 40 && offsetof(dc::tQuestSummary, Quests) == 24);
static_assert(sizeof(dc::tMapCoordsInfo) == 16 && offsetof(dc::tMapCoordsInfo, Coordinates) == 0);
static_assert(sizeof(dc::tMapCoords) == 40 && offsetof(dc::tMapCoords, uID) == 0 &&
              offsetof(dc::tMapCoords, WadName) == 8 && offsetof(dc::tMapCoords, Position) == 16 &&
              offsetof(dc::tMapCoords, ForwardDir) == 22 &&
              offsetof(dc::tMapCoords, AdvanceRadiusMultiplier) == 28 &&
              offsetof(dc::tMapCoords, OverrideFuzzRadius) == 32 &&
              offsetof(dc::tMapCoords, InWorldMarkerDistance) == 36);
#pragma GCC diagnostic pop

/// The coordinates records a build places markers with (checked to lie in their package).
struct MapCoordsSource {
    const dc::tMapCoords* records = nullptr;
    uint32_t count = 0;
    WadDataView view{};
};

/// A token of the map; its record lives in the package.
class alignas(16) MapToken {
public:
    MapToken(const dc::tMapToken* record, int32_t initialState, const FlagRegistry* registry,
             const WadDataView& view);
    MapToken(const MapToken&) = delete;
    MapToken& operator=(const MapToken&) = delete;

    /// Pushes the token's table; 1.
    virtual int PushLuaTable(lua_State* L) const = 0;
    /// The kind's save bytes (0 for realms and markers).
    virtual uint32_t SaveExtra(uint8_t* out, const dc::tMapToken* record) const;
    /// Reads the kind's save bytes; their count.
    virtual uint32_t LoadExtra(const uint8_t* in);
    virtual ~MapToken() = default;
    /// Takes a pending state of 0..2 (true); the pending value is spent either way.
    virtual bool ApplyPendingState();
    virtual void OnStateChanged() {}

    /// Places the token from the first coordinates record with its uID.
    void ApplyCoordinates(const MapCoordsSource& coords);
    /// Spawns the token's icon into the map scene, registers it (and its "gountracked" child)
    /// in the icon table and places it at the token's map position (a token without one keeps
    /// the spawn position). Null when the icon name spawns nothing.
    goGameObject* CreateIcon();
    /// Takes the icon (and the token's tracked child) out of the table, unregisters its anchors
    /// and releases it, known to the table or not.
    static void RecycleIcon(goGameObject* icon);
    uint64_t Id() const { return data->uID; }

    const dc::tMapToken* data;
    uint64_t flags = 0;
    const FlagRegistry* flagRegistry;
    float Coordinates[4] = {};
    float ForwardDir[4] = {};
    const char* wadName = nullptr;
    int32_t state;
    int32_t pendingState = -1;
    uint8_t pendingFlag = 0;
    goGameObject* trackedIcon = nullptr; // the icon's "gountracked" child, kept after recycling
    uint64_t iconHash = 0;              // the record's Icon name, 0 for none

protected:
    /// The common keys, in their order.
    void PushCommon(lua_State* L) const;
};

class Realm final : public MapToken {
public:
    Realm(const dc::tRealm* record, int32_t index, int32_t firstRegion, uint32_t regionCount,
          const FlagRegistry* registry, const WadDataView& view);
    int PushLuaTable(lua_State* L) const override;

    int32_t index;
    int32_t firstRegion;
    int32_t regionCount;
};

class Region final : public MapToken {
public:
    static constexpr uint32_t kExtraBytes = 8;
    Region(const dc::tRegion* record, int32_t index, int32_t realmIndex, int32_t firstMarker,
           uint32_t markerCount, const FlagRegistry* registry, const WadDataView& view);
    int PushLuaTable(lua_State* L) const override;
    uint32_t SaveExtra(uint8_t* out, const dc::tMapToken* record) const override;
    uint32_t LoadExtra(const uint8_t* in) override;
    const dc::tRegion* Record() const { return static_cast<const dc::tRegion*>(data); }
    /// The override when set, else the record's.
    uint16_t PowerLevel() const;

    /// The discovered marks are one bit per summary, so only the first 32 count.
    static constexpr uint32_t kMaxSummaries = 32;
    /// Takes the pending state; when taken, the kDiscoveryAuto marks follow it.
    bool ApplyPendingState() override;
    /// The i-th summary record, null when it does not lie in the package.
    const dc::tSummary* SummaryAt(uint32_t i) const;
    /// The i-th summary as a quest summary (its Quests list checked on use), else null.
    const dc::tQuestSummary* QuestSummaryAt(uint32_t i) const;
    /// The index of the first summary with this name hash, -1 when none.
    int32_t FindSummary(uint64_t nameHash) const;
    /// The mark of the named summary; a kDiscoveryOnIncrement summary whose quests have started
    /// is marked on the way.
    bool IsSummaryDiscovered(uint64_t nameHash);
    /// Marks the first summary with the name whatever its discovery kind; false when none.
    bool DiscoverSummary(uint64_t nameHash);
    /// An array of {Category, CategoryStr, LamsName, Progress, Goal, Discovered}; 1.
    int PushSummaryTable(lua_State* L);
    /// min(value as u16, 1000); 0 removes the override.
    void SetPowerLevelOverride(uint32_t value);

    int32_t index;
    int32_t realmIndex;
    int32_t firstMarker;
    int32_t markerCount;
    uint32_t discoveredSummaries = 0;
    uint16_t powerLevelOverride = 0;
    const dc::tSummary* const* summaries = nullptr;
    uint32_t summaryCount = 0;
    WadDataView view{};

private:
    void SetMark(uint32_t i);
    void ClearMark(uint32_t i);
};

/// The started flag, progress and goal of a quest summary.
struct QuestSummaryProgress {
    bool started = false;
    uint32_t progress = 0;
    uint32_t goal = 0;
};
/// Counts the summary's quests through `quests`: names that lie outside the package or name no
/// quest are skipped; a completed quest counts min(progress, goal) for both, a quest without a
/// goal counts 1 of 1 once complete.
QuestSummaryProgress QuestSummary_GetProgress(const dc::tQuestSummary& summary, const WadDataView& view,
                                              const QuestManager& quests);

/// One line of a realm's summary: a fixed summary name and its totals over the realm.
struct RealmSummaryEntry {
    uint64_t nameHash;
    uint8_t discovered;
    int32_t lamsName;
    int32_t progress;
    int32_t goal;
};
static_assert(sizeof(RealmSummaryEntry) == 24);
constexpr uint32_t kRealmSummaryEntries = 12;

class Marker final : public MapToken {
public:
    Marker(const dc::tMarker* record, int32_t index, int32_t regionIndex, const FlagRegistry* registry,
           const WadDataView& view);
    int PushLuaTable(lua_State* L) const override;
    const dc::tMarker* Record() const { return static_cast<const dc::tMarker*>(data); }

    int32_t index;
    int32_t regionIndex;
};

template <class Token> struct MapTokenList {
    uint32_t capacity;
    uint32_t count;
    Token* items;
};

/// Everything a build reads.
struct WorldMapSource {
    const dc::tMapInfo* map = nullptr;
    WadDataView mapView{};
    const dc::tMapCoordsInfo* coords = nullptr;
    WadDataView coordsView{};
    const FlagRegistry* registry = nullptr;
    HeapZone* heap = nullptr;
};

using MapWadDictionary = FixedDictionary<uint64_t, uint64_t>;

/// A destination's record in level streaming's fast-travel table.
struct FastTravelStreamRecord;

/// What a journey needs of level streaming, the pause state and the pre-streamer; the game
/// installs it at start-up. A missing entry answers no record, not paused, ready, done.
struct FastTravelHost {
    const FastTravelStreamRecord* (*findRecord)(uint64_t destinationId) = nullptr;
    /// Makes the destination's packages (and what stays loaded) the wanted set.
    void (*streamDestination)(const FastTravelStreamRecord* record) = nullptr;
    bool (*inTempleInterior)() = nullptr;
    /// kWantedNotReady while a wanted level is not built yet; else kWantedReady, or
    /// kWantedReadyWithFinale when the finale's level is among the wanted.
    int32_t (*wantedLevels)() = nullptr;
    bool (*paused)() = nullptr;
    /// True once the arrival point is streamed in (or the time limit has passed).
    bool (*preStream)(const float position[4], uint32_t timeLimitMs) = nullptr;
    /// The pre-stream request back to idle: position (0, 0, 0, 1), 10,000 ms, no point.
    void (*resetPreStream)() = nullptr;
    enum : int32_t { kWantedNotReady = 0, kWantedReady = 1, kWantedReadyWithFinale = 2 };
};

/// A journey to a map marker. Bits: chosen (waiting for the frame's pre-update), travelling,
/// pre-stream at the arrival point before the callback.
struct FastTravelState {
    static constexpr uint8_t kChosen = 0x1;
    static constexpr uint8_t kTravelling = 0x2;
    static constexpr uint8_t kPreStream = 0x4;
    LuaCallbackDescriptor callback{};
    const FastTravelStreamRecord* destination = nullptr;
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t flags = 0;
};
inline constexpr const char kFastTravelCallback[] = "OnFastTravelWadsLoaded";
inline constexpr uint32_t kPreStreamTimeLimitMs = 10000;
inline constexpr uint32_t kPreStreamFinaleTimeLimitMs = 1000;

class WorldMapData {
public:
    static WorldMapData& Instance();

    /// Builds the tokens once (a missing map record leaves the map empty).
    void Build(const WorldMapSource& source);
    /// Frees what Build took (shutdown and tests).
    void Release();
    /// Every token back to its record's InitState (pending requests stay), region marks and
    /// power overrides cleared; no journey.
    void Reset();

    Realm* FindRealm(uint64_t realmId) const;
    /// Among the realm's regions when the realm is found, else among all; id 0: null.
    Region* FindRegion(uint64_t regionId, uint64_t realmId) const;
    /// Among the found region's markers only, else among all; a found realm with region id 0
    /// does not narrow the search.
    Marker* FindMarker(uint64_t markerId, uint64_t regionId, uint64_t realmId) const;
    /// The whole list of one kind.
    MapToken* FindToken(int32_t kind, uint64_t id) const;
    bool FindRegionIdForWad(uint64_t wadHash, uint64_t* regionId) const;

    // Fast travel. Lua "LoadFastTravelWads" and "TerminateFastTravel" (no callback) are
    // ChooseFastTravelDestination, "SpecialFastTravelRestart" is RestartFastTravel,
    // "IsBusyLoadingFastTravelWads" is IsBusyLoadingFastTravel.

    /// The marker's destination through its FastTravel id (the first table record with it):
    /// callback ("OnFastTravelWadsLoaded" unless the kind is kNone), destination and the marker's
    /// coordinates taken, the chosen bit set. An unknown marker or destination changes nothing.
    /// The chosen bit afterwards.
    bool ChooseFastTravelDestination(uint64_t markerId, const LuaCallbackTarget& target);
    /// Travelling without a destination: the callback runs once streaming has settled.
    void RestartFastTravel(const LuaCallbackTarget& target);
    bool IsBusyLoadingFastTravel() const;
    /// The frame's pre-update, while the chosen bit is set: streaming starts, travelling begins.
    void BeginFastTravel();
    const FastTravelState& FastTravel() const { return fastTravel_; }
    FastTravelHost fastTravelHost{};

    /// Requests a state for the next Update. A realm request of 1 or 2 always posts the realm
    /// notification, also for an unknown or unchanged realm.
    void SetTokenState(uint64_t id, int32_t state, int32_t kind);
    /// Applies pending states: realms, regions, then markers, in index order; then finishes a
    /// journey once its packages are in (not while the game is paused).
    void Update();

    static bool HasFlags(const MapToken* token, uint64_t mask);
    static bool HasAnyFlag(const MapToken* token, uint64_t mask);
    /// The mask of flag name hashes through the "Map" registry (unknown names add nothing).
    uint64_t FlagMask(const uint64_t* hashes, uint32_t count) const;

    /// Lua arrays of tokens, keys 1..n; each returns 1.
    int PushRealms(lua_State* L) const;
    int PushRegions(lua_State* L, const Realm* realm) const;
    int PushMarkers(lua_State* L, const Region* region) const;
    int PushMarkersWithFlags(lua_State* L, const Realm* realm, uint64_t mask) const;

    // Region summaries. Lua "IsRegionGoalDiscovered", "DiscoverRegionGoal",
    // "GetRegionSummaryInfo", "AllRegionSummariesCompleted" and "SetRegionPowerLevelOverride"
    // are these; an unknown region answers false or does nothing.
    bool IsSummaryDiscovered(uint64_t regionId, uint64_t nameHash) const;
    bool DiscoverSummary(uint64_t regionId, uint64_t nameHash) const;
    /// The region's summary array; an empty table for an unknown region. 1.
    int PushRegionSummaryTable(lua_State* L, uint64_t regionId) const;
    /// kRealmSummaryEntries entries in `frame` memory, one per fixed summary name in order,
    /// totalled over the realm's regions (their marks neither read nor changed); null when the
    /// frame has no room.
    RealmSummaryEntry* BuildRealmSummary(const Realm& realm, tb::AllocatorInterface& frame) const;
    /// Every quest named by every summary exists and is complete (no summaries: true).
    bool AllQuestSummariesComplete(const QuestManager& quests) const;
    void SetRegionPowerLevelOverride(uint64_t regionId, uint32_t value) const;

    /// The bytes SaveState writes.
    uint32_t SaveStateSize() const;
    /// Writes the map state block; its size, or 0 when it does not fit `capacity` (logged).
    uint32_t SaveState(uint8_t* out, uint32_t capacity) const;
    /// Reads a block of `length` bytes: pending states, region extras at once. Records past the
    /// end or an N larger than the rest are cut off (logged); false then.
    bool LoadState(const uint8_t* in, uint32_t length);

    /// Where realm notifications go ({realm id, kind}); unset: nowhere.
    void (*postNotification)(uint64_t id, int32_t kind) = nullptr;

    MapTokenList<Realm> realms{};
    MapTokenList<Region> regions{};
    MapTokenList<Marker> markers{};
    MapWadDictionary* wads = nullptr;

private:
    MapToken* TokenAt(int32_t kind, uint32_t index) const;
    uint32_t CountOf(int32_t kind) const;
    void FinishFastTravel();

    FastTravelState fastTravel_{};

    const FlagRegistry* registry_ = nullptr;
    void* block_ = nullptr;
};
