/*
 * Turns a packaged definition into a bounded filter list and runs one gathering step with it on
 * the first start and on every execute. The candidate list lives from OnFirstStart to OnStop and
 * carries the creatures already found from step to step, while the filters are read afresh each
 * time.
 */
#include "script/nodes/broadcast_node.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameplay/combat_moves/broadcast_reaction.h"
#include "script/script_registry.h"

#include <new>

namespace {

constexpr int32_t kMostFilters = 32;

bool ReadList(const dc::Array<uint64_t>& list, const uint64_t** out, int32_t* count) {
    *out = list.Data();
    *count = static_cast<int32_t>(list.Count());
    // An empty list passes whatever its pointer is; a count too large for int32_t turns negative
    // and fails below.
    if (*count == 0) return true;
    return *out != nullptr && *count > 0 && ActionRecord_Readable(*out, size_t(*count) * sizeof(uint64_t));
}

} // namespace

BroadcastDefinition BroadcastReaction_ReadDefinition(const ActionScript* definition,
                                                     BroadcastFilterEntry* filters, int32_t capacity) {
    const auto record = ActionRecord_As<dc::tActionBroadcastReaction>(definition);
    BroadcastDefinition out;
    out.context = record.BroadcastContext;
    out.filterFlags = record.FilterFlags;
    out.reactionFlags = record.ReactionFlags;
    out.maxReactions = record.MaxReactions;
    out.filters = filters;
    const dc::tFilterData* data = record.FilterData.Data();
    uint32_t count = record.FilterData.Count();
    if (count == 0 || data == nullptr) return out;
    if (count > uint32_t(capacity)) {
        tb::DebugPrintf("SCR_BroadcastReaction: %u filters, only the first %d are used\n", count, capacity);
        count = uint32_t(capacity);
    }
    // The whole array is checked before any element is touched.
    if (!ActionRecord_Readable(data, size_t(count) * sizeof(dc::tFilterData))) return out;
    for (uint32_t i = 0; i < count; ++i) {
        // The slot advances only when all three lists pass, so a rejected filter's slot is cleared
        // and reused. If the second of three filters fails, the first and third end up adjacent.
        BroadcastFilterEntry& entry = filters[out.filterCount];
        entry = BroadcastFilterEntry{};
        if (!ReadList(data[i].EnemyIDFilterList, &entry.enemyIds, &entry.enemyIdCount) ||
            !ReadList(data[i].MarkerIDFilterList, &entry.markerIds, &entry.markerIdCount) ||
            !ReadList(data[i].EnemyContextFilterList, &entry.contexts, &entry.contextCount))
            continue;
        entry.radius = data[i].FilterRadius;
        entry.hitFlags = data[i].HitFlags;
        ++out.filterCount;
    }
    return out;
}

SCR_BroadcastReaction::~SCR_BroadcastReaction() {
    delete candidates;
}

void SCR_BroadcastReaction::OnFirstStart(goSoldier* creature) {
    // Drops the list of an earlier run, so a restart begins with no creatures listed.
    delete candidates;
    candidates = new (std::nothrow) BroadcastCandidates();
    OnExecute(creature);
}

void SCR_BroadcastReaction::OnExecute(goSoldier* creature) {
    // The definition points into this stack array and is valid only for the duration of the call.
    BroadcastFilterEntry filters[kMostFilters];
    Broadcast(creature, BroadcastReaction_ReadDefinition(Definition(), filters, kMostFilters));
}

void SCR_BroadcastReaction::Broadcast(goSoldier* creature, const BroadcastDefinition& definition) {
    // Also covers a failed allocation in OnFirstStart: the step then does nothing and does not
    // finish the node.
    if (candidates == nullptr || creature == nullptr) return;
    BroadcastRecord record;
    const BroadcastWorld& world = BroadcastReaction_World();
    // A full queue (8) drops the record; its creatures stay listed.
    if (BroadcastReaction_Gather(definition, candidates, &record, creature) && world.queue != nullptr)
        (void)world.queue(creature, record);
    // A negative maximum means no limit, so the node runs until it is stopped; 0 finishes it on
    // the first step.
    if (definition.maxReactions >= 0 && candidates->count >= definition.maxReactions) MarkNodeFinished();
}

void SCR_BroadcastReaction::OnStop(goSoldier* creature) {
    (void)creature;
    delete candidates;
    // Cleared so that the destructor's delete has nothing left to free.
    candidates = nullptr;
}

bool SCR_BroadcastReaction_Register(const char* name) {
    return ScriptNodeType_Register<SCR_BroadcastReaction>(name);
}
