// The target picker: among the player and every AI within a sight radius and a view cone around
// the searcher's facing, each eligible candidate is scored by a weighted list of tests and the
// highest score wins (the first of equal scores stays). Game thread. The world lends the
// candidates, the brain's permission and the decision interpreter.
//
//   TargetPickerWorld world{...};
//   uint64_t best = 0;
//   TargetPicker_FindTarget(world, searcher, {80.0f, 3.14159f}, count, tests, 1, &best, &best);
#pragma once

#include <cstdint>

enum eTypes : uint8_t {
    kTDistance = 0,
    kTAggressive = 1,
    kTHate = 2,
    kTPreviousTarget = 3,
    kTDirection = 4,
    kTTargetHealth = 5,
    kTDecision = 6,
};
enum eFlags : uint8_t { kFDefault = 0, kFMustPass = 1, kFMustFail = 2 };

/// One test; decision tests also carry their flags and instructions.
struct tTargetTest {
    uint8_t Type = kTDistance;
    float Multiplier = 1.0f;
    uint8_t DTTFlags = kFDefault;
    const void* const* Decision = nullptr; // the interpreter's instructions
    int32_t DecisionCount = 0;
};

struct tFindTargetParameters {
    float VisualRadius = 80.0f;
    float VisualDegree = 180.0f;
    float TargetPickerRefractoryPeriod = 1.0f;
    const tTargetTest* TargetPicker = nullptr;
    int32_t TargetPickerCount = 0;
};

/// What the picker reads of a creature.
struct TargetCreature {
    uint64_t handle = 0;
    float position[3] = {};       // the creature's world position
    float objectPosition[3] = {}; // its game object's
    bool controllerKind4 = false; // never a target
    bool targetable = true;       // its tuning's targetable option
    bool disabled = false;
    int32_t state = 0;
    float health = 0.0f;
    float maxHealth = 0.0f;
    bool hasCombatRecord = false;
    bool engagesSearcher = false; // its combat record lists the searcher as engaged
    bool live = true;             // its handle still names it
};

struct TargetSearcher {
    uint64_t handle = 0;
    float position[3] = {};
    float facing[3] = {0, 0, -1}; // the world matrix's -Z axis
    float capsuleHeight = 0.0f;
    bool hasBrain = false;
    int32_t brainDataKind = 0;
    uint32_t stateFlags = 0;
    uint64_t brainTarget = 0;
    uint32_t brainTargetFlags = 0;
    uint64_t moveTarget = 0;
};

struct TargetPickerWorld {
    const TargetCreature* player;
    const TargetCreature* ais;
    int32_t aiCount;
    /// The brain's own answer (null: yes).
    bool (*mayTarget)(const TargetSearcher& searcher, const TargetCreature& candidate, void* user);
    /// One decision instruction (null: every instruction passes).
    bool (*evalCondition)(const void* instruction, const TargetSearcher& searcher,
                          const TargetCreature& candidate, void* user);
    void* user;
};

struct TargetRange {
    float radius;
    float halfAngle; // radians
};

class TargetQuery {
public:
    TargetQuery(const TargetPickerWorld& world, const TargetSearcher& searcher, const TargetRange& range,
                const tTargetTest* tests, int32_t testCount);

    bool IsEligible(const TargetCreature& candidate) const;
    /// The best list keeps one entry: a key not below it is refused.
    bool Offer(const TargetCreature* candidate, float key);
    /// Up to `count` live handles from the list's end, the rest zeroed; empties the list.
    void TakeResults(int32_t count, uint64_t* out);
    const TargetCreature* GetBest() const { return count_ > 0 ? best_ : nullptr; }

    const TargetPickerWorld& world;
    const TargetSearcher& searcher;
    const TargetRange& range;
    const tTargetTest* tests;
    int32_t testCount;
    float chest[3];
    float direction[3];

private:
    const TargetCreature* best_ = nullptr;
    float bestKey_ = 0.0f;
    int32_t count_ = 0;
};

/// The sum of value x Multiplier; `keep` false when a decision test vetoes the candidate.
float TargetPicker_Score(const TargetQuery& query, const TargetCreature& candidate, bool* keep);
/// Tests and offers a candidate; always false (the search goes on).
bool TargetPicker_ConsiderAsTarget(TargetQuery& query, const TargetCreature& candidate);
/// The best handle (0 for none) and up to `resultCount` live result handles.
void TargetPicker_FindTarget(uint64_t* best, const TargetPickerWorld& world, const TargetSearcher& searcher,
                             const TargetRange& range, int32_t testCount, const tTargetTest* tests,
                             int32_t resultCount, uint64_t* results);
