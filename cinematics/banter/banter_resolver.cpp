/*
 * Picks the rules that fit a trigger best: candidates are tested against the facts of the target,
 * the source, an observer where the rule wants one, and the general list. The score is the
 * candidate's criteria count, so the more specific rule wins, and ties are gathered in the
 * caller's BanterResolveStats up to its limit. In BanterResolver a match must also pass
 * CheckSpeakers before Keep may record it. The observer search relies on the tracked creatures
 * being sorted nearest first.
 */
#include "cinematics/banter/banter_resolver.h"

#include "cinematics/banter/banter_conversation.h"
#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_neighbours.h"
#include "cinematics/banter/banter_rules.h"
#include "cinematics/banter/banter_triggers.h"
#include "save/fact_store.h"

using criteria_resolution::BanterCombinedCriteriaList;
using criteria_resolution::BanterCombinedFactList;

// With the best starting below 3, scores 3, 3, 5, 4 leave only the 5. A tie that finds the list
// full is dropped but still answers true, so the observer search ends as it does for a kept one.
bool Resolver::Keep(BanterResolveStats* stats, const BanterCombinedCriteriaList* candidate, int32_t score,
                    uint64_t observer) {
    // Below the best never joins, whoever offers it.
    if (score < stats->best) return false;
    if (score > stats->best) {
        stats->best = score;
        stats->count = 0;
    } else if (stats->count >= kBanterMaxCandidates) {
        return true;
    }
    stats->candidates[stats->count] = candidate;
    stats->observers[stats->count] = observer;
    ++stats->count;
    return true;
}

bool Resolver::Consider(BanterResolveStats* stats, const BanterCombinedFactList& facts,
                        const BanterCombinedCriteriaList* candidate, uint64_t observer) {
    const int32_t score = candidate->Count();
    if (!candidate->MatchesAll(facts)) return false;
    return Keep(stats, candidate, score, observer);
}

// A null rule set gives a count of 0, so ResolveRuleSet tests nothing.
BanterResolver::BanterResolver(const BanterRuleSet* ruleSet, uint64_t targetHandle, uint64_t sourceHandle,
                               bool isCritical, bool matchParty, bool searchObservers)
    : candidates(ruleSet != nullptr ? ruleSet->Entries() : nullptr),
      count(ruleSet != nullptr ? ruleSet->count : 0), target(targetHandle), source(sourceHandle),
      critical(isCritical), partyMatch(matchParty), observerSearch(searchObservers) {}

bool BanterResolver::Consider(BanterResolveStats* stats, const BanterCombinedFactList& facts,
                              const BanterCombinedCriteriaList* candidate, uint64_t observer) {
    const int32_t score = candidate->Count();
    if (!candidate->MatchesAll(facts)) return false;
    // Must come before Keep: a rule whose speakers cannot talk would otherwise raise the best
    // score and push out rules that could play.
    if (!CheckSpeakers(candidate, score, observer)) return false;
    return Keep(stats, candidate, score, observer);
}

void BanterResolver::ResolveRuleSet(BanterResolveStats* stats) {
    const criteria_resolution::FactList* targetFacts = Banter_FindCreatureFacts(target);
    const criteria_resolution::FactList* sourceFacts = Banter_FindCreatureFacts(source);
    BanterCombinedFactList facts;
    facts.target = targetFacts;
    facts.source = sourceFacts;
    facts.general = &Banter_GetGeneralFacts();
    // Every rule tests the general list: probe it through an index rather than scan it per
    // criterion. Main thread only, so one table serves every resolve.
    static criteria_resolution::FactIndex generalIndex;
    // Rebuilt on each call, because the general list may be a working copy holding this trigger's
    // own facts.
    generalIndex.Build(*facts.general);
    facts.generalIndex = &generalIndex;
    for (uint32_t i = 0; i < count; ++i) {
        const BanterCombinedCriteriaList* candidate = &candidates[i];
        // Cheap rejection before any matching. An equal score goes on, since ties are kept.
        if (candidate->Count() < stats->best) continue;
        facts.observer = nullptr;
        if (candidate->rule == nullptr || candidate->rule->observerCount == 0) {
            Consider(stats, facts, candidate, 0);
            continue;
        }
        if (!observerSearch) continue;
        // These three lists do not depend on the observer, so a mismatch here saves the walk over
        // the tracked creatures.
        if (!candidate->target.Matches(facts.target) || !candidate->source.Matches(facts.source) ||
            !candidate->general.Matches(facts.general, facts.generalIndex))
            continue;
        for (int32_t t = 0; t < Banter_TrackedCreatureCount(); ++t) {
            const BanterTrackedCreature* record = Banter_TrackedCreatureAt(t);
            // Nearest first means all later records are out of range too.
            if (record->distance > kBanterObserverRange) break;
            if (record->creature == target || record->creature == source) continue;
            BanterCreatureInfo info;
            if (!Banter_CreatureInfo(record->creature, &info) || info.deadOrDying) continue;
            facts.observer = Banter_FindCreatureFacts(record->creature);
            // The nearest observer that passes is taken, so a rule enters the list at most once
            // per walk.
            if (Consider(stats, facts, candidate, record->creature)) break;
        }
    }
}

bool BanterResolver::CheckSpeakers(const BanterCombinedCriteriaList* candidate, int32_t score,
                                   uint64_t observer) const {
    if (candidate->rule == nullptr) return false;
    const uint64_t context[3] = {observer, target, source};
    SpeakerSet speakers;
    if (!SpeakerSet::Resolve(&speakers, candidate->rule, context)) return false;
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    // A critical line skips the availability, busy and queue tests; only its creature speakers are
    // asked whether their voice may be taken.
    if (critical) {
        for (int32_t i = 0; i < speakers.count; ++i) {
            if (speakers.members[i].kind != kSpeakerCreature) continue;
            if (!Banter_MayTakeVoice(speakers.members[i].value, true)) return false;
        }
        return true;
    }
    for (int32_t i = 0; i < speakers.count; ++i) {
        const SpeakerRef& member = speakers.members[i];
        BanterCreatureInfo info;
        if (member.kind != kSpeakerCreature || !Banter_CreatureInfo(member.value, &info)) continue;
        // A missing hook is counted but does not refuse the speaker.
        if (hooks.isAvailable == nullptr) {
            BanterSeam(eBanterSeam::kCreatures);
            continue;
        }
        if (!hooks.isAvailable(member.value, 2)) return false;
    }
    const BanterConversationHooks& conversations = BanterConversations();
    if (conversations.findBusySpeaker == nullptr || conversations.queueHighestSharingScore == nullptr) {
        BanterSeam(eBanterSeam::kConversations);
    }
    if (conversations.findBusySpeaker != nullptr) {
        SpeakerRef busy;
        if (conversations.findBusySpeaker(&busy, speakers, partyMatch)) return false;
    }
    // A waiting line that shares a speaker must be beaten outright: a queued score of 4 refuses a
    // 4 and lets a 5 through.
    if (conversations.queueHighestSharingScore != nullptr &&
        conversations.queueHighestSharingScore(speakers) >= score)
        return false;
    return true;
}

// Changes a fact that already exists and never creates one; false means it was not found. A
// negative lifetime keeps the current one, while 0 is stored.
bool Banter_AddToMemoryFact(uint64_t name, float x, double lifetime) {
    BanterFact* fact = FactStore_GetList().Find(name);
    if (fact == nullptr) return false;
    fact->value = FactValue_AddFloat(fact->value, x);
    if (lifetime >= 0.0) fact->lifetime = lifetime;
    return true;
}
