// The resolver: scores the rules filed under a concept against the facts and keeps the best
// (score = criteria count + the rule's bonus; up to 20 of the best score, the first offered
// staying). The banter resolver adds the per-concept search (target, source and general facts,
// observers among the tracked creatures) and the speaker checks. Main thread.
//
//   BanterResolveStats stats;                                   // count 0, best INT32_MIN
//   BanterResolver resolver(ruleSet, target, source, critical, partyMatch, observerSearch);
//   resolver.ResolveRuleSet(&stats);
#pragma once

#include "cinematics/banter/banter_criteria.h"

#include <climits>
#include <cstdint>

struct BanterRuleSet;

constexpr int32_t kBanterMaxCandidates = 20;
/// Observers are searched among the tracked creatures up to this distance from the hero.
constexpr float kBanterObserverRange = 50.0f;

struct BanterResolveStats {
    const criteria_resolution::BanterCombinedCriteriaList* candidates[kBanterMaxCandidates] = {};
    uint64_t observers[kBanterMaxCandidates] = {};
    int32_t count = 0;
    int32_t best = INT32_MIN;
};

class Resolver {
public:
    /// Adds the candidate when its criteria hold and its score is not below the best: a better
    /// score empties the list first; once 20 are held an equal score is accepted (true) but not
    /// kept. False when the candidate fails.
    virtual bool Consider(BanterResolveStats* stats, const criteria_resolution::BanterCombinedFactList& facts,
                          const criteria_resolution::BanterCombinedCriteriaList* candidate,
                          uint64_t observer);

protected:
    Resolver() = default;
    ~Resolver() = default;
    /// Steps 3 and 4 of Consider, once the candidate passed.
    static bool Keep(BanterResolveStats* stats,
                     const criteria_resolution::BanterCombinedCriteriaList* candidate, int32_t score,
                     uint64_t observer);
};

class BanterResolver final : public Resolver {
public:
    BanterResolver(const BanterRuleSet* ruleSet, uint64_t target, uint64_t source, bool critical,
                   bool partyMatch, bool observerSearch);

    bool Consider(BanterResolveStats* stats, const criteria_resolution::BanterCombinedFactList& facts,
                  const criteria_resolution::BanterCombinedCriteriaList* candidate,
                  uint64_t observer) override;
    /// Offers every candidate of the rule set.
    void ResolveRuleSet(BanterResolveStats* stats);
    /// Whether the rule's speakers may speak now (see the resolver's rules).
    bool CheckSpeakers(const criteria_resolution::BanterCombinedCriteriaList* candidate, int32_t score,
                       uint64_t observer) const;

    const criteria_resolution::BanterCombinedCriteriaList* candidates;
    uint32_t count;
    uint64_t target;
    uint64_t source;
    bool critical;
    bool partyMatch;
    bool observerSearch;
};

/// Adds x to the number of the first remembered fact of the name and, when a lifetime is given
/// (not negative), replaces its lifetime; false when no such fact exists.
bool Banter_AddToMemoryFact(uint64_t name, float x, double lifetime = -1.0);
