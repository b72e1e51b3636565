/*
 * Finds the best target by passing the player and then each AI through one TargetQuery. A
 * candidate has to lie within the radius, pass the plain flags, the view cone and the brain's
 * rules, and is then scored by the weighted tests. The query keeps only the leader, under the
 * negated score, so the lowest key is the best candidate. It refers to the world, searcher, range
 * and tests without copying them, so they must outlive it.
 */
#include "gameplay/ai/encounter/target_picker.h"

#include <cmath>

namespace {

float Length(const float v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace

TargetQuery::TargetQuery(const TargetPickerWorld& w, const TargetSearcher& s, const TargetRange& r,
                         const tTargetTest* t, int32_t n)
    : world(w), searcher(s), range(r), tests(t), testCount(n) {
    // Distances and the view cone start at three quarters of the capsule height: a searcher at y 0
    // with height 2 looks from y 1.5.
    chest[0] = s.position[0];
    chest[1] = s.position[1] + 0.75f * s.capsuleHeight;
    chest[2] = s.position[2];
    // The facing is normalised so that dot products with it are cosines; a zero facing falls back
    // to -Z.
    const float length = Length(s.facing);
    for (int32_t k = 0; k < 3; ++k)
        direction[k] = length > 0.0f ? s.facing[k] / length : (k == 2 ? -1.0f : 0.0f);
}

bool TargetQuery::IsEligible(const TargetCreature& candidate) const {
    // Aimed at a point 1 unit above the candidate's object.
    const float v[3] = {candidate.objectPosition[0] - chest[0], candidate.objectPosition[1] + 1.0f - chest[1],
                        candidate.objectPosition[2] - chest[2]};
    const float length = Length(v);
    // This close there is no usable direction to divide out, so the candidate is refused.
    if (length < 0.001f) return false;
    const float dot = (v[0] * direction[0] + v[1] * direction[1] + v[2] * direction[2]) / length;
    // For a half angle of 60 degrees the limit is 0.5, so a candidate 45 degrees off (0.71)
    // passes. The negated form also refuses a NaN.
    if (!(dot > std::cos(range.halfAngle))) return false;
    // A searcher without a brain is limited by the cone alone.
    if (!searcher.hasBrain) return true;
    if (candidate.disabled) return false;
    if (searcher.brainDataKind != 3 && (candidate.state == 7 || candidate.state == 8) &&
        (searcher.stateFlags & (1u << 3)) == 0)
        return false;
    // For the brain's current target this flag settles the answer, and mayTarget is not asked.
    if (candidate.handle == searcher.brainTarget) return (searcher.brainTargetFlags & (1u << 14)) != 0;
    return world.mayTarget == nullptr || world.mayTarget(searcher, candidate, world.user);
}

bool TargetQuery::Offer(const TargetCreature* candidate, float key) {
    // The count check lets the first candidate in whatever its key. Equal keys are refused, so the
    // earlier candidate stays.
    if (count_ > 0 && !(key < bestKey_)) return false;
    best_ = candidate;
    bestKey_ = key;
    count_ = 1;
    return true;
}

void TargetQuery::TakeResults(int32_t count, uint64_t* out) {
    int32_t written = 0;
    // At most one entry exists, so a request for 3 results gives one handle and two zeros. An
    // entry that is no longer live gives zeros only.
    while (count_ > 0 && written < count) {
        const TargetCreature* entry = best_;
        --count_;
        if (entry == nullptr || !entry->live) break;
        out[written++] = entry->handle;
    }
    for (int32_t i = written; i < count; ++i) out[i] = 0;
    count_ = 0;
    best_ = nullptr;
}

float TargetPicker_Score(const TargetQuery& query, const TargetCreature& candidate, bool* keep) {
    *keep = true;
    float score = 0.0f;
    const TargetSearcher& searcher = query.searcher;
    for (int32_t i = 0; i < query.testCount; ++i) {
        const tTargetTest& test = query.tests[i];
        float value = 0.0f;
        switch (test.Type) {
        case kTDistance: {
            const float d[3] = {candidate.position[0] - searcher.position[0],
                                candidate.position[1] - searcher.position[1],
                                candidate.position[2] - searcher.position[2]};
            // The raw distance in units, so a negative Multiplier favours near targets: at -0.1,
            // 10 units add -1 and 20 units add -2.
            value = Length(d);
            break;
        }
        case kTAggressive:
            value = candidate.hasCombatRecord && !candidate.engagesSearcher ? 1.0f : 0.0f;
            break;
        case kTHate:
            break;
        case kTPreviousTarget:
            // Without the zero check, a searcher with no move target would match a candidate whose
            // handle is 0.
            value = candidate.handle != 0 && candidate.handle == searcher.moveTarget ? 1.0f : 0.0f;
            break;
        case kTDirection: {
            float d[3] = {candidate.position[0] - searcher.position[0],
                          candidate.position[1] - searcher.position[1],
                          candidate.position[2] - searcher.position[2]};
            const float length = Length(d);
            float dot = 0.0f;
            if (length > 0.0f)
                dot = (d[0] * query.direction[0] + d[1] * query.direction[1] + d[2] * query.direction[2]) /
                      length;
            // Maps -1..1 to 0..1: straight ahead gives 1, behind gives 0, and a candidate at the
            // searcher's own position gives 0.5.
            value = (dot + 1.0f) * 0.5f;
            break;
        }
        case kTTargetHealth:
            // Without a maximum health there is no fraction to give.
            value = candidate.maxHealth > 0.0f ? candidate.health / candidate.maxHealth : 0.0f;
            break;
        // Instructions are asked in order up to the first failure, and an empty list counts as
        // passed. Without a veto flag a failure only makes the value 0 and the candidate stays in.
        case kTDecision: {
            value = 1.0f;
            for (int32_t k = 0; k < test.DecisionCount; ++k) {
                const bool passed =
                    query.world.evalCondition == nullptr ||
                    query.world.evalCondition(test.Decision[k], searcher, candidate, query.world.user);
                if (((test.DTTFlags & kFMustPass) != 0 && !passed) ||
                    ((test.DTTFlags & kFMustFail) != 0 && passed)) {
                    *keep = false;
                    return 0.0f;
                }
                if (!passed) {
                    value = 0.0f;
                    break;
                }
            }
            break;
        }
        default:
            break;
        }
        score += value * test.Multiplier;
    }
    return score;
}

bool TargetPicker_ConsiderAsTarget(TargetQuery& query, const TargetCreature& candidate) {
    // The flags come before the cone test, so a disabled candidate is refused even for a searcher
    // without a brain.
    if (candidate.controllerKind4 || !candidate.targetable || candidate.disabled ||
        !query.IsEligible(candidate))
        return false;
    bool keep = true;
    const float score = TargetPicker_Score(query, candidate, &keep);
    // Offer keeps the lowest key, hence the minus sign: scores 3 and 5 become -3 and -5, and the 5
    // wins.
    if (keep) (void)query.Offer(&candidate, -score);
    return false;
}

void TargetPicker_FindTarget(uint64_t* best, const TargetPickerWorld& world, const TargetSearcher& searcher,
                             const TargetRange& range, int32_t testCount, const tTargetTest* tests,
                             int32_t resultCount, uint64_t* results) {
    TargetQuery query(world, searcher, range, tests, testCount);
    auto consider = [&](const TargetCreature& candidate) {
        if (candidate.handle == searcher.handle) return;
        const float d[3] = {candidate.position[0] - query.chest[0], candidate.position[1] - query.chest[1],
                            candidate.position[2] - query.chest[2]};
        // The radius is measured from the chest to the creature's position, whereas the cone aims
        // at its object position.
        if (Length(d) < range.radius) (void)TargetPicker_ConsiderAsTarget(query, candidate);
    };
    // The player goes first and therefore wins a tie with any AI.
    if (world.player != nullptr) consider(*world.player);
    for (int32_t i = 0; i < world.aiCount; ++i) consider(world.ais[i]);
    // Has to be read before TakeResults empties the query. The best handle is given without the
    // live check that the results get.
    const TargetCreature* winner = query.GetBest();
    if (best != nullptr) *best = winner != nullptr ? winner->handle : 0;
    if (results != nullptr && resultCount > 0) query.TakeResults(resultCount, results);
}
