// libFuzzer target of the quest and map record readers. The input is laid out in one package
// arena: a quest table at 0, a map record at 16, a coordinates record at 48 and three flag
// groups at 64. A word whose high half is 0x000A11CE becomes a pointer to arena + its low half
// (the loader's fix-up), so the fuzzer can reach every nested record; any other pointer must be
// refused by the package checks. Load, Build, every query, every Lua table and every region
// summary operation then run.
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/flags/flag_registry.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/tests/bump_allocator.h"
#include "gameplay/quests/tests/record_arena.h"
#include "gameplay/quests/world_map.h"
#include "lua/lua_api.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Quiet(const char*) {}

void Query(QuestManager& quests, uint64_t id, questtest::BumpAllocator& frame) {
    int32_t a, b;
    const uint64_t* markers;
    uint32_t count;
    quests.FindRootQuest(id);
    quests.GetTitleLams(id);
    quests.GetDescriptionLams(id);
    quests.GetRewardLams(id);
    quests.GetProgressAndGoal(id, &a, &b);
    if (std::strlen(quests.GetStateName(id)) == 0) __builtin_trap();
    quests.GetOutcome(id);
    quests.IsOptional(id);
    if (quests.GetMarkers(id, &markers, &count))
        for (uint32_t i = 0; i < count; ++i) quests.FindQuestForMarker(markers[i]);
    quests.HasFlag(id, id);
    quests.IsActiveRootQuest(id);
    QuestNameList children = quests.ListChildren(id, frame);
    for (uint32_t i = 0; i < children.count; ++i) (void)std::strlen(children.names[i]);
    if (Quest* quest = quests.Find(id)) {
        quest->CanComplete();
        quest->state = kQS_Active; // so the listings walk the trees
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;

    const size_t arenaBytes = ((size < 136 ? 136 : size) + 15) & ~size_t(15);
    questtest::RecordArena arena(arenaBytes);
    uint8_t* base = arena.Raw(arenaBytes);
    if (size != 0) std::memcpy(base, data, size);
    arena.FixUpPointers(arenaBytes);
    const WadDataView view = arena.View();

    auto global = std::make_unique<dc::tGlobal>();
    global->FlagGroups.Set(reinterpret_cast<dc::tStringFlags*>(base + 64), 3);
    FlagRegistries_Build(global.get(), view);

    WorldMapData& map = WorldMapData::Instance();
    WorldMapSource source;
    source.map = reinterpret_cast<const dc::tMapInfo*>(base + 16);
    source.mapView = view;
    source.coords = reinterpret_cast<const dc::tMapCoordsInfo*>(base + 48);
    source.coordsView = view;
    source.registry = FlagRegistry_Get(kFlagRegistryMap);
    source.heap = questtest::SharedHeap();
    map.Build(source);

    QuestManager& quests = QuestManager::Instance();
    quests.Load(reinterpret_cast<const dc::tQuestTable*>(base), view, FlagRegistry_Get(kFlagRegistryQuest),
                questtest::SharedHeap());

    static questtest::BumpAllocator frame(1 << 20);
    frame.Reset();
    if (const QuestDictionary* dictionary = quests.Quests())
        for (auto it : *dictionary) Query(quests, it.ValueOf()->id, frame);
    for (size_t at = 0; at + 8 <= size; at += 64) {
        uint64_t id;
        std::memcpy(&id, data + at, 8);
        Query(quests, id, frame);
    }
    const QuestNameList roots = quests.ListActiveRootQuests(frame);
    const QuestOrderList order = quests.ListQuestsInOrder(frame);
    if (roots.count > quests.ItemCount() || order.count > quests.ItemCount()) __builtin_trap();
    for (uint32_t i = 0; i < order.count; ++i)
        if (order.entries[i].depth < 0 || uint64_t(order.entries[i].depth) >= quests.ItemCount())
            __builtin_trap();
    (void)std::strlen(quests.CurrentMainQuestName());

    // A VM of its own each run, so every allocation of the run is freed by its end.
    lua_State* L = luaL_newstate();
    // Each table is dropped once made: a C caller has only a few free stack slots.
    map.PushRealms(L);
    lua_settop(L, 0);
    for (uint32_t r = 0; r < map.realms.count; ++r) {
        const Realm& realm = map.realms.items[r];
        map.PushRegions(L, &realm);
        lua_settop(L, 0);
        map.PushMarkersWithFlags(L, &realm, ~uint64_t(0));
        lua_settop(L, 0);
        map.FindRegion(0, realm.Id());
    }
    for (uint32_t g = 0; g < map.regions.count; ++g) {
        const Region& region = map.regions.items[g];
        map.PushMarkers(L, &region);
        lua_settop(L, 0);
        uint64_t owner = 0;
        uint32_t wadCount = 0;
        const uint64_t* wadHashes = view.Elements(region.Record()->Wads, &wadCount);
        for (uint32_t w = 0; w < wadCount; ++w)
            if (!map.FindRegionIdForWad(wadHashes[w], &owner)) __builtin_trap();
    }
    for (uint32_t g = 0; g < map.regions.count; ++g) {
        Region& region = map.regions.items[g];
        if (region.summaryCount > Region::kMaxSummaries) __builtin_trap();
        for (uint32_t i = 0; i < region.summaryCount; ++i) {
            const dc::tSummary* summary = region.SummaryAt(i);
            const char* name = summary != nullptr && summary->Name != nullptr ? view.Text(summary->Name) : nullptr;
            const uint64_t hash = name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
            if (summary != nullptr && region.FindSummary(hash) < 0) __builtin_trap();
            map.IsSummaryDiscovered(region.Id(), hash);
            if (const dc::tQuestSummary* quest = region.QuestSummaryAt(i))
                QuestSummary_GetProgress(*quest, view, quests);
        }
        map.PushRegionSummaryTable(L, region.Id());
        lua_pop(L, 1);
        map.DiscoverSummary(region.Id(), region.summaryCount != 0 ? region.Id() : 0);
        map.SetRegionPowerLevelOverride(region.Id(), uint32_t(region.Id()));
        if (region.powerLevelOverride > 1000) __builtin_trap();
        map.SetTokenState(region.Id(), int32_t(g % 3), kTokenKindRegion);
    }
    map.Update();
    for (uint32_t r = 0; r < map.realms.count; ++r) map.BuildRealmSummary(map.realms.items[r], frame);
    map.AllQuestSummariesComplete(quests);
    for (uint32_t m = 0; m < map.markers.count; ++m) {
        const Marker& marker = map.markers.items[m];
        if (marker.Id() != 0 && map.FindMarker(marker.Id(), 0, 0) == nullptr) __builtin_trap();
        const Region& region = map.regions.items[marker.regionIndex];
        if (marker.index < region.firstMarker || marker.index >= region.firstMarker + region.markerCount)
            __builtin_trap();
    }
    lua_close(L);

    quests.Release();
    map.Release();
    FlagRegistries_Clear();
    return 0;
}
