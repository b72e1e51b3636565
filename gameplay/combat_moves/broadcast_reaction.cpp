/*
 * Spreads a creature's broadcast to the creatures around it, through a table of engine callbacks
 * installed from outside. Gathering walks the active creatures, runs those within reach through
 * the definition's flags and filters, and adds the accepted ones to a list owned by the caller.
 * New list entries are marked fresh, and a gather call copies them into a record of object ids, so
 * repeated calls with one list announce a creature once. Delivery then takes one record entry by
 * index, resolves its id back to a creature and plays the reaction. The callback table is shared
 * state and must be installed before gathering or delivery can have an effect.
 */
#include "gameplay/combat_moves/broadcast_reaction.h"

#include <algorithm>

namespace {

BroadcastWorld g_broadcastWorld{};

bool ListHolds(const uint64_t* list, int32_t count, uint64_t value) {
    // A negative count is treated as an empty list, which keeps the end of the range from falling
    // before its start.
    return std::find(list, list + std::max(count, 0), value) != list + std::max(count, 0);
}

// Squared distance, to be compared with squared radii. The position callback is called unchecked
// here; BroadcastReaction_Gather tests it before the walk.
float BroadcastDistance2(goSoldier* a, goSoldier* b) {
    float pa[3] = {};
    float pb[3] = {};
    g_broadcastWorld.position(a, pa);
    g_broadcastWorld.position(b, pb);
    const float dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
    return dx * dx + dy * dy + dz * dz;
}

// A missing callback answers 0, which then passes a filter list only if that list contains 0.
uint64_t AskWorld(uint64_t (*query)(goSoldier*), goSoldier* creature) {
    return query != nullptr ? query(creature) : 0;
}
goSoldier* BroadcastTarget(goSoldier* (*query)(goSoldier*), goSoldier* broadcaster) {
    return query != nullptr ? query(broadcaster) : nullptr;
}

// An empty list places no restriction; the lists that have entries must all match.
bool FilterPasses(const BroadcastFilterEntry& entry, goSoldier* candidate) {
    if (entry.enemyIdCount > 0 &&
        !ListHolds(entry.enemyIds, entry.enemyIdCount, AskWorld(g_broadcastWorld.typeKey, candidate)))
        return false;
    if (entry.markerIdCount > 0 &&
        !ListHolds(entry.markerIds, entry.markerIdCount, AskWorld(g_broadcastWorld.markerId, candidate)))
        return false;
    return entry.contextCount <= 0 || ListHolds(entry.contexts, entry.contextCount,
                                                AskWorld(g_broadcastWorld.currentContext, candidate));
}

// True when the list is full (gathering ends).
bool ConsiderCandidate(const BroadcastDefinition& d, BroadcastCandidates* list, goSoldier* broadcaster,
                       goSoldier* candidate) {
    if (candidate == nullptr || candidate == broadcaster) return false;
    const uint8_t flags = d.filterFlags;
    // Without a tether target the lookup gives null, which no candidate equals, so this flag then
    // rejects everyone.
    if ((flags & kBroadcastFilterOnlyTetherTarget) != 0 &&
        candidate != BroadcastTarget(g_broadcastWorld.tetherTarget, broadcaster))
        return false;
    const bool combatTarget = candidate == BroadcastTarget(g_broadcastWorld.combatTarget, broadcaster);
    if ((flags & kBroadcastFilterIgnoreCombatTarget) != 0 && combatTarget) return false;
    if ((flags & kBroadcastFilterOnlyCombatTarget) != 0 && !combatTarget) return false;
    if ((flags & kBroadcastFilterIgnoreInvulnerable) == 0 && g_broadcastWorld.invulnerable != nullptr &&
        g_broadcastWorld.invulnerable(candidate))
        return false;
    // A creature already listed keeps its first value and its fresh mark, so later calls on the
    // same list do not announce it again.
    if (std::find(list->creatures, list->creatures + list->count, candidate) != list->creatures + list->count)
        return false;
    // A negative maxReactions means no limit besides the array's capacity; 0 accepts nobody.
    if (d.maxReactions >= 0 && list->count >= d.maxReactions) return true;

    uint64_t value = 1;
    const bool targetOnly =
        (flags & (kBroadcastFilterOnlyTetherTarget | kBroadcastFilterOnlyCombatTarget)) != 0;
    if (!targetOnly || !BroadcastReaction_NeedsNoFilter(d)) {
        const float d2 = BroadcastDistance2(candidate, broadcaster);
        const BroadcastFilterEntry* chosen = nullptr;
        for (int32_t i = 0; i < d.filterCount; ++i) {
            const BroadcastFilterEntry& entry = d.filters[i];
            if (!(d2 <= entry.radius * entry.radius) || !FilterPasses(entry, candidate)) continue;
            // The tightest matching radius wins, and the earlier entry wins a tie. With radii 10
            // and 4 and a candidate 3 away, both entries match (9 <= 100 and 9 <= 16) and the
            // hitFlags come from the radius 4 entry.
            if (chosen == nullptr || entry.radius < chosen->radius) chosen = &entry;
        }
        if (chosen == nullptr) return false;
        value = chosen->hitFlags;
    }
    if (list->count >= kBroadcastCandidates) return true;
    list->creatures[list->count] = candidate;
    list->values[list->count] = value;
    list->fresh[list->count] = 1;
    ++list->count;
    return false;
}

} // namespace

void BroadcastReaction_InstallWorld(const BroadcastWorld* world) {
    // The table is copied, so the caller's struct need not outlive this call.
    g_broadcastWorld = world != nullptr ? *world : BroadcastWorld{};
}

const BroadcastWorld& BroadcastReaction_World() {
    return g_broadcastWorld;
}

uint64_t BroadcastReaction_ResolveContext(const BroadcastDefinition& definition, goSoldier* broadcaster) {
    // These two context values are placeholders for the broadcaster's own context, asked for at
    // gather time; others are used as they stand.
    if (definition.context != kBroadcastContextOwnA && definition.context != kBroadcastContextOwnB)
        return definition.context;
    return g_broadcastWorld.ownContext != nullptr && broadcaster != nullptr
               ? g_broadcastWorld.ownContext(broadcaster)
               : 0;
}

bool BroadcastReaction_NeedsNoFilter(const BroadcastDefinition& definition) {
    if (definition.filterCount <= 0 || definition.filters == nullptr) return true;
    const BroadcastFilterEntry& only = definition.filters[0];
    return definition.filterCount == 1 && only.enemyIdCount <= 0 && only.markerIdCount <= 0;
}

bool BroadcastReaction_Gather(const BroadcastDefinition& definition, BroadcastCandidates* candidates,
                              BroadcastRecord* record, goSoldier* broadcaster) {
    if (candidates == nullptr || broadcaster == nullptr) return false;
    const uint64_t context = BroadcastReaction_ResolveContext(definition, broadcaster);
    // The largest filter radius bounds the walk, so distant creatures are dropped before the
    // costlier checks.
    float reach = 0.0f;
    for (int32_t i = 0; i < definition.filterCount && definition.filters != nullptr; ++i)
        reach = std::max(reach, definition.filters[i].radius);
    if (g_broadcastWorld.first != nullptr && g_broadcastWorld.next != nullptr &&
        g_broadcastWorld.position != nullptr) {
        for (goSoldier* s = g_broadcastWorld.first(); s != nullptr; s = g_broadcastWorld.next(s)) {
            if (g_broadcastWorld.active != nullptr && !g_broadcastWorld.active(s)) continue;
            if (BroadcastDistance2(s, broadcaster) < reach * reach &&
                ConsiderCandidate(definition, candidates, broadcaster, s))
                break;
        }
    }
    const int32_t n = std::clamp(candidates->count, 0, kBroadcastCandidates);
    // On this return the record is left untouched, and with a null record the fresh marks stay set
    // for a later call.
    if (record == nullptr || std::find(candidates->fresh, candidates->fresh + n, 1) == candidates->fresh + n)
        return false;
    *record = BroadcastRecord{};
    record->typeKey = AskWorld(g_broadcastWorld.typeKey, broadcaster);
    record->context = context;
    record->broadcaster = AskWorld(g_broadcastWorld.objectId, broadcaster);
    record->targetBroadcaster = definition.reactionFlags & kBroadcastTargetBroadcaster;
    for (int32_t i = 0; i < std::min(n, kBroadcastRecordEntries); ++i) {
        if (candidates->fresh[i] == 0) continue;
        // Entries are packed: fresh marks 0, 1, 1 put candidates 1 and 2 into entries 0 and 1, so
        // record indices differ from list indices.
        record->entries[record->count++] = {AskWorld(g_broadcastWorld.objectId, candidates->creatures[i]),
                                            candidates->values[i]};
        candidates->fresh[i] = 0;
    }
    return true;
}

bool BroadcastReaction_Deliver(const BroadcastRecord& record, goSoldier* broadcaster, int32_t j) {
    if (j < 0 || j >= std::min(record.count, kBroadcastRecordEntries) ||
        g_broadcastWorld.soldierOfId == nullptr)
        return false;
    const BroadcastEntry& entry = record.entries[j];
    // The record holds ids, not pointers, so a target that no longer resolves is simply reported
    // as not delivered.
    goSoldier* target = g_broadcastWorld.soldierOfId(entry.target);
    if (target == nullptr || g_broadcastWorld.playReaction == nullptr) return false;
    // Starts at 0 so that a callback that leaves it unwritten counts as not refused.
    uint32_t moveFlags = 0;
    if (!g_broadcastWorld.playReaction(target, broadcaster, entry.value, record.context, &moveFlags))
        return false;
    if ((moveFlags & kBroadcastRefusingMoveFlags) != 0) return false;
    if (record.targetBroadcaster == 0) return true;
    if (broadcaster != nullptr && g_broadcastWorld.targetBroadcaster != nullptr)
        g_broadcastWorld.targetBroadcaster(target, broadcaster);
    return true;
}
