// Region summaries: discovered marks, progress counted from the quest records, the tables the
// map screen reads, the completion check and the power-level override.
#include "core/memory/allocator_interface.h"
#include "core/text/string_hash.h"
#include "gameplay/quests/map_content_names.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/world_map.h"
#include "lua/lua_api.h"
#include "lua/lua_engine_module.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace {

// Package counts can sum past what the entry's 32 bits hold: the total stops at the largest.
int32_t AddClamped(int32_t total, uint32_t amount) {
    // Added in 64 bits so that the sum itself cannot overflow: 2147483000 plus 1000 gives
    // 2147484000, which is stored as 2147483647.
    const int64_t sum = int64_t(total) + int64_t(amount);
    return sum > INT32_MAX ? INT32_MAX : int32_t(sum);
}

uint64_t NameHash(const char* name) {
    // Null and empty names share the hash 0, so a summary without a readable name is found under
    // 0.
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

/// The summary's name when it lies in the package, else null (hash 0).
const char* SummaryName(const dc::tSummary& summary, const WadDataView& view) {
    return summary.Name != nullptr ? view.Text(summary.Name) : nullptr;
}

/// Calls `visit(quest or null)` for each name of the summary's Quests list; a list outside the
/// package visits nothing, a name outside it visits null.
template <class Visit>
void ForEachQuest(const dc::tQuestSummary& summary, const WadDataView& view, const QuestManager& quests,
                  Visit visit) {
    uint32_t count = 0;
    const char* const* names = view.Elements(summary.Quests, &count);
    for (uint32_t i = 0; i < count; ++i) {
        // A null entry is read as the empty name and looked up with hash 0, unlike a name outside
        // the package, which skips the lookup.
        const char* name = names[i] != nullptr ? view.Text(names[i]) : "";
        visit(name != nullptr ? quests.Find(NameHash(name)) : nullptr);
    }
}

} // namespace

// Adds up the listed quests that exist. A quest with a goal brings its own counter and goal; one
// without counts as a single step, done when completed. An active quest at 3 of 5 and a completed
// one without a goal give 4 of 6.
QuestSummaryProgress QuestSummary_GetProgress(const dc::tQuestSummary& summary, const WadDataView& view,
                                              const QuestManager& quests) {
    QuestSummaryProgress result;
    ForEachQuest(summary, view, quests, [&](const Quest* quest) {
        if (quest == nullptr) return;
        if (quest->state != kQS_Inactive) result.started = true;
        uint32_t progress = static_cast<uint32_t>(quest->progress);
        uint32_t goal =
            quest->definition != nullptr ? static_cast<uint32_t>(quest->definition->ProgressGoal) : 0;
        if (goal != 0) {
            // A completed quest counts as fully done, whichever of counter and goal is smaller.
            if (quest->state == kQS_Complete) progress = goal = std::min(progress, goal);
            result.progress += progress;
            result.goal += goal;
        } else {
            result.progress += quest->state == kQS_Complete ? 1 : 0;
            result.goal += 1;
        }
    });
    // Counted progress is enough to call the summary started, even if each of its quests is
    // inactive.
    result.started = result.started || result.progress != 0;
    return result;
}

// Null for an index past the count or a missing list; callers skip such entries.
const dc::tSummary* Region::SummaryAt(uint32_t i) const {
    return i < summaryCount && summaries != nullptr ? view.Record<dc::tSummary>(summaries[i]) : nullptr;
}

// The type is checked on the common record first, because only summaries of type kSummaryQuest may
// be read as the larger quest record.
const dc::tQuestSummary* Region::QuestSummaryAt(uint32_t i) const {
    const dc::tSummary* summary = SummaryAt(i);
    return summary != nullptr && summary->Type == kSummaryQuest ? view.Record<dc::tQuestSummary>(summary)
                                                                : nullptr;
}

// The position returned doubles as the summary's bit in discoveredSummaries. If names repeat, the
// first one wins; -1 means not found.
int32_t Region::FindSummary(uint64_t nameHash) const {
    for (uint32_t i = 0; i < summaryCount; ++i) {
        const dc::tSummary* summary = SummaryAt(i);
        if (summary != nullptr && NameHash(SummaryName(*summary, view)) == nameHash) return int32_t(i);
    }
    return -1;
}

// The marks are read by the map screen while scripts set them: atomic bit operations.
void Region::SetMark(uint32_t i) {
    // Index 3 sets the bit with value 8 and leaves the others as they are, even if another thread
    // changes one at the same time. The index must be below 32, since a wider shift is undefined.
    std::atomic_ref<uint32_t>(discoveredSummaries).fetch_or(uint32_t(1) << i);
}
void Region::ClearMark(uint32_t i) {
    std::atomic_ref<uint32_t>(discoveredSummaries).fetch_and(~(uint32_t(1) << i));
}

// The base class settles the new state first, and the marks are then derived from it. Summaries
// with automatic discovery follow the region in both directions; the others keep their marks.
bool Region::ApplyPendingState() {
    if (!MapToken::ApplyPendingState()) return false;
    for (uint32_t i = 0; i < summaryCount; ++i) {
        const dc::tSummary* summary = SummaryAt(i);
        if (summary == nullptr || summary->Discovery != kDiscoveryAuto) continue;
        if (state != kUndiscovered)
            SetMark(i);
        else
            ClearMark(i);
    }
    return true;
}

// A quest summary discovered on increment has its mark set when someone asks: if its quests have
// started, the bit is stored now. Later calls answer from the bit, so the summary stays discovered
// even if the quests are reset.
bool Region::IsSummaryDiscovered(uint64_t nameHash) {
    const int32_t i = FindSummary(nameHash);
    if (i < 0) return false;
    if ((discoveredSummaries >> i) & 1u) return true;
    const dc::tQuestSummary* summary = QuestSummaryAt(uint32_t(i));
    if (summary == nullptr || summary->Discovery != kDiscoveryOnIncrement ||
        !QuestSummary_GetProgress(*summary, view, QuestManager::Instance()).started)
        return false;
    SetMark(uint32_t(i));
    return true;
}

bool Region::DiscoverSummary(uint64_t nameHash) {
    const int32_t i = FindSummary(nameHash);
    if (i < 0) return false;
    SetMark(uint32_t(i));
    return true;
}

// Leaves one array on the Lua stack with a table for each readable summary. Progress and Goal are
// present only for quest summaries.
int Region::PushSummaryTable(lua_State* L) {
    lua_createtable(L, int(summaryCount), 0);
    int key = 0;
    for (uint32_t i = 0; i < summaryCount; ++i) {
        const dc::tSummary* summary = SummaryAt(i);
        if (summary == nullptr) continue;
        const char* name = SummaryName(*summary, view);
        lua_createtable(L, 0, 6);
        LuaPushLargeInteger(L, NameHash(name));
        lua_setfield(L, -2, "Category");
        lua_pushstring(L, name != nullptr ? name : "");
        lua_setfield(L, -2, "CategoryStr");
        lua_pushnumber(L, summary->LamsName);
        lua_setfield(L, -2, "LamsName");
        if (const dc::tQuestSummary* quest = QuestSummaryAt(i)) {
            const QuestSummaryProgress progress =
                QuestSummary_GetProgress(*quest, view, QuestManager::Instance());
            // Has to precede the read of the mark below, so that a summary whose quests have just
            // started is reported as discovered in this same table.
            if (progress.started && summary->Discovery == kDiscoveryOnIncrement) SetMark(i);
            lua_pushnumber(L, progress.progress);
            lua_setfield(L, -2, "Progress");
            lua_pushnumber(L, progress.goal);
            lua_setfield(L, -2, "Goal");
        }
        lua_pushboolean(L, (discoveredSummaries >> i) & 1u);
        lua_setfield(L, -2, "Discovered");
        // Uses its own key, not i: if the first record cannot be read, the second still lands at 1
        // and the array has no hole.
        lua_rawseti(L, -2, ++key);
    }
    return 1;
}

// For example, 1500 becomes 1000, while 65541 keeps only its low 16 bits and becomes 5.
void Region::SetPowerLevelOverride(uint32_t value) {
    // Only the low 16 bits count, then the clamp.
    powerLevelOverride = std::min<uint16_t>(static_cast<uint16_t>(value), 1000);
}

// The cast relies on tokens found under kTokenKindRegion being Region objects. Though const here,
// the call may set a mark in the region.
bool WorldMapData::IsSummaryDiscovered(uint64_t regionId, uint64_t nameHash) const {
    auto* region = static_cast<Region*>(FindToken(kTokenKindRegion, regionId));
    return region != nullptr && region->IsSummaryDiscovered(nameHash);
}

bool WorldMapData::DiscoverSummary(uint64_t regionId, uint64_t nameHash) const {
    auto* region = static_cast<Region*>(FindToken(kTokenKindRegion, regionId));
    return region != nullptr && region->DiscoverSummary(nameHash);
}

// Pushes exactly one table in either case; an unknown region gives an empty one, so scripts need
// no nil check.
int WorldMapData::PushRegionSummaryTable(lua_State* L, uint64_t regionId) const {
    auto* region = static_cast<Region*>(FindToken(kTokenKindRegion, regionId));
    if (region != nullptr) return region->PushSummaryTable(L);
    lua_createtable(L, 0, 0);
    return 1;
}

// Sums the summaries of a realm's regions into a fixed set of entries, matched by name hash. The
// array comes from the given allocator, so it is usable only as long as that memory is; null means
// the allocation failed.
RealmSummaryEntry* WorldMapData::BuildRealmSummary(const Realm& realm, tb::AllocatorInterface& frame) const {
    auto* entries = static_cast<RealmSummaryEntry*>(frame.Allocate(
        sizeof(RealmSummaryEntry) * kRealmSummaryEntries, alignof(RealmSummaryEntry), "realm summary"));
    if (entries == nullptr) return nullptr;
    const MapContentNames& names = MapContent_Names();
    // The memory arrives without values, so each entry gets its name hash and zeros before the
    // sums below read it.
    for (uint32_t e = 0; e < kRealmSummaryEntries; ++e)
        entries[e] = {StringHash64NoCase(names.realmSummary[e]), 0, 0, 0, 0};
    for (int32_t r = 0; r < realm.regionCount; ++r) {
        const Region& region = regions.items[realm.firstRegion + r];
        for (uint32_t i = 0; i < region.summaryCount; ++i) {
            const dc::tSummary* summary = region.SummaryAt(i);
            if (summary == nullptr) continue;
            const uint64_t hash = NameHash(SummaryName(*summary, region.view));
            RealmSummaryEntry* entry =
                std::find_if(entries, entries + kRealmSummaryEntries,
                             [hash](const RealmSummaryEntry& e) { return e.nameHash == hash; });
            // Summaries whose name is not in the fixed list are left out of the realm's totals.
            if (entry == entries + kRealmSummaryEntries) continue;
            // Regions that share a name write the same entry, so the last one visited decides the
            // label while progress and goal add up.
            entry->lamsName = summary->LamsName;
            const dc::tQuestSummary* quest = region.QuestSummaryAt(i);
            if (quest == nullptr) continue;
            const QuestSummaryProgress progress =
                QuestSummary_GetProgress(*quest, region.view, QuestManager::Instance());
            // Derived from the quests alone: the region's stored marks are neither read nor set
            // here.
            if (progress.started && summary->Discovery == kDiscoveryOnIncrement) entry->discovered = 1;
            entry->progress = AddClamped(entry->progress, progress.progress);
            entry->goal = AddClamped(entry->goal, progress.goal);
        }
    }
    return entries;
}

// Stops at the first summary with an unfinished quest. A listed quest that cannot be found counts
// as unfinished, whereas a summary with no quests, or a map with no quest summaries, counts as
// complete.
bool WorldMapData::AllQuestSummariesComplete(const QuestManager& quests) const {
    for (uint32_t r = 0; r < regions.count; ++r) {
        const Region& region = regions.items[r];
        for (uint32_t i = 0; i < region.summaryCount; ++i) {
            const dc::tQuestSummary* summary = region.QuestSummaryAt(i);
            if (summary == nullptr) continue;
            bool complete = true;
            ForEachQuest(*summary, region.view, quests, [&](const Quest* quest) {
                // The visitor cannot end the walk early, so the result is gathered over the whole
                // list and tested afterwards.
                complete = complete && quest != nullptr && quest->state == kQS_Complete;
            });
            if (!complete) return false;
        }
    }
    return true;
}

// An id that matches no region is ignored without a report to the caller.
void WorldMapData::SetRegionPowerLevelOverride(uint64_t regionId, uint32_t value) const {
    if (auto* region = static_cast<Region*>(FindToken(kTokenKindRegion, regionId)))
        region->SetPowerLevelOverride(value);
}
