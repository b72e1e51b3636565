// Banter resolution: 40 triggers, each offering the 200 rules of one concept (8 general
// criteria each) against a world list of 424 facts, through the resolver (parsed compare
// operations, the missing-fact rule, the best-score list). The floor is the same resolution
// written with a std::find_if over the facts per criterion and the operators as a switch. A whole banter
// update (facts, 40 tracked creatures, the pending triggers, the monitors) is timed on its own, with one
// trigger (a Banter Tick) and with forty.
#include "cinematics/banter/banter_criteria.h"
#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_resolver.h"
#include "cinematics/banter/banter_rules.h"
#include "cinematics/banter/banter_server.h"
#include "cinematics/banter/banter_triggers.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "save/fact_store.h"
#include "testsupport/hash_id_nodes.h"
#include "tools/banter_rule_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using criteria_resolution::BanterCombinedFactList;
using criteria_resolution::BanterFactList;
using criteria_resolution::Fact;

// One iteration of either resolve benchmark counts as 40 x 200 = 8000 items, so their reported
// rates are per rule and compare directly.
constexpr int kTriggers = 40;
constexpr int kRules = 200;
constexpr int kCriteria = 8;
constexpr uint32_t kFacts = 424;

struct PlainResolver : Resolver {};

// Allocation callback for BanterRules_Load; user is the vector that collects each block.
// aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up: 20 bytes
// at alignment 16 become (20 + 15) / 16 * 16 = 32.
void* Alloc(size_t size, size_t alignment, void* user) {
    auto* blocks = static_cast<std::vector<void*>*>(user);
    void* memory = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    blocks->push_back(memory);
    return memory;
}

// One random data set in two shapes: a rule bank loaded from a built chunk for the resolver, and
// floorRules for the plain loop. Both must come from the same rules, or the two timings no longer
// measure the same work.
struct Fixture {
    std::vector<Fact> facts;
    BanterFactList world;
    BanterRuleBank bank;
    std::vector<void*> blocks;
    std::vector<tools::BanterRuleDesc> rules; // the same rules for the floor
    struct FloorCriterion {
        uint64_t name;
        int64_t value;
        int op; // index of kOps
    };
    struct FloorRule {
        int32_t score;
        std::vector<FloorCriterion> criteria;
    };
    std::vector<FloorRule> floorRules;
    // Stays null when the chunk fails to load; Resolve_Ours tests it before timing anything.
    const BanterRuleSet* set = nullptr;

    Fixture() {
        testsupport::StartHashIdNodePool();
        // The fixed seed and the plain modulo draws give the same facts and rules on each run,
        // since the standard defines the sequence of mt19937. Adding or reordering a draw changes
        // all the data after it.
        std::mt19937 random(1234);
        facts.resize(kFacts);
        for (uint32_t i = 0; i < kFacts; ++i)
            facts[i] = Fact{StringHash64NoCase(("Fact " + std::to_string(i)).c_str()),
                            FactValue_FromInt(static_cast<int64_t>(random() % 8)), kFactPermanent};
        // facts already has its final size here; growing it later could move the elements away
        // from the pointer handed over.
        world = BanterFactList(facts.data(), kFacts, kFacts);
        // The position in this table is the op number FloorHolds switches on, so the order of the
        // two must stay in step.
        const std::string ops[] = {"==", "!=", "<", "<=", ">", ">="};
        tools::BanterGroupDesc group{StringHash64NoCase("Banter Tick"), {}};
        for (int r = 0; r < kRules; ++r) {
            tools::BanterRuleDesc rule;
            rule.id = static_cast<uint64_t>(r + 1);
            rule.lines.push_back({1, StringHash64NoCase("Hero"), 0, 0, 0, 0.0f});
            rule.bonus = static_cast<uint8_t>(random() % 3);
            for (int c = 0; c < kCriteria; ++c) {
                // Names from the whole list (and one in eight missing), so that searches go deep.
                const uint32_t at = static_cast<uint32_t>(random() % (kFacts + kFacts / 8));
                // The index runs from 0 to 476: 0 to 423 name a real fact, and the 53 values from
                // 424 up give a name that no fact in the list carries.
                const uint64_t name = at < kFacts ? facts[at].name : StringHash64NoCase("Missing");
                const std::string& op = ops[random() % 6];
                rule.general.push_back({name, FactValue_FromInt(static_cast<int64_t>(random() % 8)), op});
            }
            group.rules.push_back(rule);
        }
        rules = group.rules;
        for (const tools::BanterRuleDesc& rule : rules) {
            // The score is the criterion count plus the bonus, so with 8 criteria and a bonus of 0
            // to 2 it lies between 8 and 10. The operator text becomes its index in ops, for
            // example "<=" becomes 3.
            FloorRule plain{static_cast<int32_t>(rule.general.size()) + rule.bonus, {}};
            for (const tools::BanterCriterionDesc& c : rule.general)
                plain.criteria.push_back(
                    {c.name, c.value, static_cast<int>(std::find(ops, ops + 6, c.op) - ops)});
            floorRules.push_back(plain);
        }
        const std::vector<uint8_t> chunk = tools::BanterRuleChunk_Build({"Bench", {group}});
        BanterChunkStats stats;
        const char* failure = nullptr;
        if (BanterRules_Load(chunk.data(), chunk.size(), &bank, &Alloc, &blocks, &stats, &failure))
            set = bank.Find(StringHash64NoCase("Banter Tick"));
    }
};

Fixture& TheFixture() {
    // Built once, on the first call, and shared by the benchmarks. Each of them calls this before
    // its timed loop, so the construction is not measured.
    static Fixture fixture;
    return fixture;
}

void Resolve_Ours(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (f.set == nullptr) {
        state.SkipWithError("the rules did not load");
        return;
    }
    PlainResolver resolver;
    BanterCombinedFactList facts;
    facts.general = &f.world;
    int64_t kept = 0;
    static criteria_resolution::FactIndex index;
    for (auto _ : state) {
        for (int t = 0; t < kTriggers; ++t) {
            // As the resolver does for each trigger: index the general list, then test the rules.
            index.Build(f.world);
            facts.generalIndex = &index;
            // Fresh for each trigger, so that the best score of one trigger does not prune the
            // rules of the next.
            BanterResolveStats stats;
            for (uint32_t i = 0; i < f.set->count; ++i) {
                const auto* candidate = &f.set->Entries()[i];
                // Strictly less: a rule that ties with the best must still be tested, because
                // equal scores share the list. Resolve_Floor prunes in the same way.
                if (candidate->Count() < stats.best) continue;
                resolver.Consider(&stats, facts, candidate, 0);
            }
            kept += stats.count;
        }
    }
    // Using the total keeps the compiler from dropping the resolution as dead work.
    benchmark::DoNotOptimize(kept);
    state.SetItemsProcessed(int64_t(state.iterations()) * kTriggers * kRules);
}
BENCHMARK(Resolve_Ours)->Name("Resolve40x200x8/ours:resolver")->Unit(benchmark::kMicrosecond);

// The same semantics, written plainly: op 0 ==, 1 !=, 2 <, 3 <=, 4 >, 5 >=.
bool FloorHolds(int op, const Fact* fact, int64_t value) {
    // A missing fact mostly compares as 0: "< 3" holds and "> 3" does not. Equality is special:
    // "==" also accepts the false value, and "!=" holds only against the true value, so it is not
    // the negation of "==".
    if (fact == nullptr) {
        switch (op) {
        case 0:
            return value == 0 || value == FactValue_False();
        case 1:
            return value == FactValue_True();
        case 2:
            return value > 0;
        case 3:
            return value >= 0;
        case 4:
            return value < 0;
        case 5:
            return value <= 0;
        default:
            return false;
        }
    }
    const int64_t v = fact->value;
    switch (op) {
    case 0:
        return v == value;
    case 1:
        return v != value;
    case 2:
        return v < value;
    case 3:
        return v <= value;
    case 4:
        return v > value;
    case 5:
        return v >= value;
    default:
        return false;
    }
}

void Resolve_Floor(benchmark::State& state) {
    Fixture& f = TheFixture();
    int64_t kept = 0;
    for (auto _ : state) {
        for (int t = 0; t < kTriggers; ++t) {
            // The lowest possible start lets the first rule that holds become the best, whatever
            // its score.
            int32_t best = INT32_MIN;
            int32_t count = 0;
            for (const Fixture::FloorRule& rule : f.floorRules) {
                const int32_t score = rule.score;
                if (score < best) continue;
                bool all = true;
                for (const Fixture::FloorCriterion& c : rule.criteria) {
                    // A linear search for each criterion; a name that is not in the list costs all
                    // 424 comparisons.
                    const auto it = std::find_if(f.facts.begin(), f.facts.end(),
                                                 [&](const Fact& fact) { return fact.name == c.name; });
                    if (!FloorHolds(c.op, it != f.facts.end() ? &*it : nullptr, c.value)) {
                        all = false;
                        break;
                    }
                }
                if (!all) continue;
                // A better score empties the list before the rule is counted. Passing scores 8, 8,
                // 9 take count to 1, then 2, then back to 0 and up to 1. Only the number is kept,
                // capped at kBanterMaxCandidates.
                if (score > best) {
                    best = score;
                    count = 0;
                }
                if (count < kBanterMaxCandidates) ++count;
            }
            kept += count;
        }
    }
    benchmark::DoNotOptimize(kept);
    state.SetItemsProcessed(int64_t(state.iterations()) * kTriggers * kRules);
}
BENCHMARK(Resolve_Floor)->Name("Resolve40x200x8/floor:find_if_linear")->Unit(benchmark::kMicrosecond);

// A whole update: a player, 40 tracked creatures, 400 remembered facts and 1 or 40 triggers of
// the 200-rule concept.
uint64_t g_handles[41];
// Gives each of the 41 handles an address of its own; the integers themselves are not used.
int g_objects[41];
bool Yes() {
    return true;
}
bool No() {
    return false;
}
float Step() {
    return 1.0f / 60.0f;
}

// Installs hooks with constant, cheap answers, so that the time goes to the banter update rather
// than to its neighbours. The benchmark argument is the number of triggers raised before each
// update.
void Update_Ours(benchmark::State& state) {
    Fixture& f = TheFixture();
    BanterNeighbourHooks hooks{};
    hooks.playerExists = &Yes;
    hooks.gamePaused = &No;
    hooks.gameTimeStep = &Step;
    hooks.heroCreature = []() -> uint64_t { return 1; };
    hooks.creatureInfo = [](uint64_t handle, BanterCreatureInfo* out) {
        // Valid handles are 1 to 41, with 0 as none, hence the index handle - 1. Positions are
        // spread by handle: 9 stands at x = 9, z = 2.
        if (handle == 0 || handle > 41) return false;
        out->object = reinterpret_cast<goGameObject*>(&g_objects[handle - 1]);
        out->position = BanterVec3{static_cast<float>(handle), 0.0f, static_cast<float>(handle % 7)};
        out->aiOrPlayerControlled = true;
        out->health = 50.0f;
        out->maxHealth = 100.0f;
        return true;
    };
    hooks.creatures = [](uint64_t* out, int32_t capacity) {
        // Never writes more than the caller has room for. g_handles is filled further down, before
        // the first update runs.
        const int32_t n = std::min(capacity, 41);
        for (int32_t i = 0; i < n; ++i) out[i] = g_handles[i];
        return n;
    };
    hooks.isAvailable = [](uint64_t, int32_t) { return true; };
    BanterNeighbours_Install(&hooks);
    BanterConversationHooks conversations{};
    // The conversation side accepts each line, reports no competing score and finds no speaker
    // busy.
    conversations.queueAdd = [](const BanterRule*, const BanterRequest&, int32_t, float) { return true; };
    conversations.queueHighestSharingScore = [](const SpeakerSet&) { return INT32_MIN; };
    conversations.findBusySpeaker = [](SpeakerRef*, const SpeakerSet&, bool) { return false; };
    conversations.updateSlots = [](float, bool, BanterSlotSummary*) {};
    conversations.queueTick = [](float) {};
    BanterConversations_Install(&conversations);

    banterServer* server = BanterServer_Create();
    svrMultiClientParm parm;
    parm.typeWord = kSvrContextBit | kBanterServerId;
    auto* context = static_cast<banterServerContext*>(server->Create(&parm, nullptr));
    server->Activate(context);
    const std::vector<uint8_t> chunk =
        tools::BanterRuleChunk_Build({"Bench", {{StringHash64NoCase("Banter Tick"), f.rules}}});
    context->LoadRuleChunk(chunk.data(), chunk.size(), "bench");
    // The library may call this function several times while it settles the iteration count, and
    // once more for the other argument, so both stores are cleared to start each run from the same
    // facts.
    BanterFacts_Reset();
    FactStore_Reset();
    // Only the first 400 facts are remembered, so rules that name Fact 400 to Fact 423 refer to
    // facts not set here.
    for (uint32_t i = 0; i < 400; ++i) FactStore_GetList().Set(f.facts[i]);
    for (uint64_t i = 0; i < 41; ++i) g_handles[i] = i + 1;
    // Handles 2 to 41 are the 40 creatures; handle 1 is the hero and is not tracked here.
    for (uint64_t i = 2; i < 42; ++i) Banter_TrackCreature(i);
    const int64_t triggers = state.range(0);
    for (auto _ : state) {
        // Raised inside the timed loop, so the cost of raising the triggers is part of the result.
        for (int64_t t = 0; t < triggers; ++t) Banter_NewTrigger(StringHash64NoCase("Banter Tick"));
        server->Update(nullptr);
    }
    state.counters["resolved"] = static_cast<double>(Banter_TriggersResolved());
    server->DestroyAllContexts();
    delete server;
    // The installed tables are locals of this function, so they are taken out before it returns,
    // and only after the server is gone.
    BanterNeighbours_Install(nullptr);
    BanterConversations_Install(nullptr);
}
BENCHMARK(Update_Ours)
    ->Name("BanterUpdate/ours:whole_update")
    ->Arg(1)
    ->Arg(40)
    ->Unit(benchmark::kMicrosecond);

} // namespace
