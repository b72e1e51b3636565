// Built on its own: the picker's enumerator names meet others of the app's headers.
#include "app/services/creatures/target_query_services.h"

#include "app/seams.h"
#include "core/math/vec4.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/fight/ai_predicates.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/ai/encounter/target_picker.h"
#include "lua/api/ai/lua_ai.h"

#include <cstddef>
#include <cstdint>

namespace {

// Bounds both the CollectAll buffer and the candidate arrays of PickWorld, so filling them from
// one collection cannot overrun.
constexpr int32_t kMostAIs = 64;
constexpr int32_t kMostTests = 32;
constexpr float kDegreesToRadians = 0.017453292f;

void Store3(Vec4 v, float out[3]) {
    out[0] = Vec4_GetX(v);
    out[1] = Vec4_GetY(v);
    out[2] = Vec4_GetZ(v);
}

// Copies what the picker needs by value, so the search works on a snapshot; the soldier itself is
// reached again through PickWorld::SoldierOf. Both position fields get the same world position.
TargetCreature Candidate(goSoldier* soldier) {
    TargetCreature out;
    out.handle = soldier->handle;
    Vec4 at = Vec4_Zero();
    soldier->GetWorldPosition(&at);
    Store3(at, out.position);
    Store3(at, out.objectPosition);
    out.health = soldier->GetHealth();
    out.maxHealth = soldier->GetMaxHealth();
    goCreatureController* brain = soldier->brain;
    out.controllerKind4 = brain != nullptr && brain->GetKind() == kCreatureControllerUI;
    // The tuning's targetable option; the player's tuning is not asked, as CanTarget spares it.
    const bool player = brain != nullptr && brain->AsPlayer() != nullptr;
    const dc::tSoldier* tuning = soldier->SoldierRecord();
    // A soldier without a tuning record counts as targetable; the flag decides only for
    // non-players that have one.
    out.targetable = player || tuning == nullptr || (tuning->Flags & kSoldierFlagAllowAIToTarget) != 0;
    return out;
}

// The candidates with the soldiers they stand for, so the brain and the decisions see creatures.
struct PickWorld {
    goSoldier* searcher = nullptr;
    goSoldier* player = nullptr;
    TargetCreature hero{};
    goSoldier* soldiers[kMostAIs] = {};
    TargetCreature ais[kMostAIs];
    int32_t aiCount = 0;

    // Recovers the soldier from the candidate's address, so callers must pass a reference to hero
    // or to an element of ais, never a copy. &ais[3] gives index 3 and so soldiers[3]; an index at
    // or past aiCount gives null.
    goSoldier* SoldierOf(const TargetCreature& candidate) const {
        if (&candidate == &hero) return player;
        const std::ptrdiff_t i = &candidate - ais;
        return i >= 0 && i < aiCount ? soldiers[i] : nullptr;
    }
};

// A searcher without a controller has no objection to any candidate; otherwise its CanTarget
// decides on the soldier behind the candidate.
bool MayTarget(const TargetSearcher&, const TargetCreature& candidate, void* user) {
    const PickWorld& w = *static_cast<const PickWorld*>(user);
    goCreatureController* brain = w.searcher->GetController();
    return brain == nullptr || brain->CanTarget(w.SoldierOf(candidate));
}

bool EvalCondition(const void* instruction, const TargetSearcher&, const TargetCreature& candidate,
                   void* user) {
    const PickWorld& w = *static_cast<const PickWorld*>(user);
    // An empty condition slot passes and does not block the candidate.
    if (instruction == nullptr) return true;
    const TypedHandle target = candidate.handle;
    return bhvrExpr_EvalCondition(static_cast<const AICondition*>(instruction), w.searcher, &target);
}

// The data's tests in the picker's form; a list past kMostTests is cut with a log.
int32_t ConvertTests(const dc::Array<dc::tTargetTest*>& list, tTargetTest (&out)[kMostTests],
                     const char* owner) {
    const uint32_t count = list.Data() != nullptr ? list.Count() : 0;
    if (count > uint32_t(kMostTests))
        tb::DebugPrintf("target picker: %s has %u tests; the first %d are used\n", owner, count, kMostTests);
    int32_t n = 0;
    for (uint32_t i = 0; i < count && n < kMostTests; ++i) {
        const dc::tTargetTest* test = list.Data()[i];
        // Null entries take no output slot, so the result stays dense and n can end below count.
        // With entries A, null, B the output is A, B and n is 2.
        if (test == nullptr) continue;
        tTargetTest& t = out[n++];
        t = tTargetTest{};
        t.Type = test->Type;
        t.Multiplier = test->Multiplier;
        // Decision tests are their own record type (the only one whose type is kTDecision).
        if (test->Type == kTDecision) {
            const auto* decision = static_cast<const dc::tDecisionTargetTest*>(test);
            t.DTTFlags = decision->DTTFlags;
            // The decision list is borrowed from the record's array, not copied, so that data must
            // stay in place until the pick is over. A null array gets a count of 0 to match.
            t.Decision = reinterpret_cast<const void* const*>(decision->Decision.Data());
            t.DecisionCount = decision->Decision.Data() != nullptr ? int32_t(decision->Decision.Count()) : 0;
        }
    }
    return n;
}

// The best candidate for the searcher among the player and every AI, 0 for none.
TypedHandle Pick(goSoldier* self, const TargetRange& range, const tTargetTest* tests, int32_t testCount) {
    if (self == nullptr) return 0;
    static PickWorld w; // main thread only; kept off the stack
    // Clears the soldiers and the count of the last pick, since the static object outlives each
    // call. The callbacks must not start another pick, as it would overwrite this one.
    w = PickWorld{};
    w.searcher = self;
    goPlayer* player = goPlayer_Current();
    if (player != nullptr && player->creature != nullptr) {
        w.player = player->creature;
        w.hero = Candidate(player->creature);
    }
    goAI* all[kMostAIs];
    const int32_t count = goAI::CollectAll(all, kMostAIs);
    for (int32_t i = 0; i < count; ++i)
        if (goSoldier* body = all[i]->creature; body != nullptr) {
            // Both arrays are written at the same index before the count goes up, which is the
            // pairing SoldierOf depends on. AIs without a creature are skipped, so indices here
            // can differ from those in all.
            w.soldiers[w.aiCount] = body;
            w.ais[w.aiCount++] = Candidate(body);
        }
    TargetSearcher searcher;
    searcher.handle = self->handle;
    Vec4 at = Vec4_Zero(), facing = Vec4_Zero();
    self->GetWorldPosition(&at);
    self->GetFacing(&facing);
    Store3(at, searcher.position);
    Store3(facing, searcher.facing);
    searcher.capsuleHeight = self->GetCapsuleHeight();
    searcher.hasBrain = goSoldier::GetAIController(self) != nullptr;
    // The move target is passed on only when it is a soldier; for another kind of creature or none
    // the searcher keeps its default.
    if (self->moveSystem != nullptr)
        if (const auto* target = dynamic_cast<const goSoldier*>(self->moveSystem->GetTargetCreature()))
            searcher.moveTarget = target->handle;
    Seam(eSeam::kEncounterServices_TargetQueries);
    TargetPickerWorld world{};
    world.player = w.player != nullptr ? &w.hero : nullptr;
    world.ais = w.ais;
    world.aiCount = w.aiCount;
    world.mayTarget = &MayTarget;
    world.evalCondition = &EvalCondition;
    // Both callbacks cast this back to PickWorld, so it has to point at the same object whose hero
    // and ais are given above.
    world.user = &w;
    uint64_t best = 0, result = 0;
    TargetPicker_FindTarget(&best, world, searcher, range, testCount, tests, 1, &result);
    return best;
}

// AI:FindTarget with its target query asset (type 795).
TypedHandle FindTarget(goAI* ai, const void* query) {
    goSoldier* self = ai != nullptr ? ai->creature : nullptr;
    if (self == nullptr || query == nullptr) return 0;
    const auto& parameters = *static_cast<const dc::tFindTargetParameters*>(query);
    tTargetTest tests[kMostTests];
    const int32_t n = ConvertTests(parameters.TargetPicker, tests, self->debugName);
    // The asset holds degrees and the picker's range takes radians: 90 becomes about 1.571.
    const TargetRange range{parameters.VisualRadius, parameters.VisualDegree * kDegreesToRadians};
    return Pick(self, range, tests, n);
}

// The passive AIs' picker: their own radius and half angle.
TypedHandle BroadcastStimulus(goSoldier* self, float radius, float angle, uint32_t count,
                              dc::tTargetTest* const* entries) {
    if (self == nullptr) return 0;
    dc::Array<dc::tTargetTest*> list;
    list.Set(const_cast<dc::tTargetTest**>(entries), entries != nullptr ? count : 0);
    tTargetTest tests[kMostTests];
    const int32_t n = ConvertTests(list, tests, self->debugName);
    // The angle goes in unconverted, so callers must give radians here, unlike the degrees of the
    // query asset.
    return Pick(self, TargetRange{radius, angle}, tests, n);
}

} // namespace

void TargetQueryServices_Install(bool on) {
    // Each hook table is read, changed in one entry and written back, so hooks installed by others
    // stay as they are.
    LuaAIServices ai = LuaAIServices_Get();
    ai.findTarget = on ? &FindTarget : nullptr;
    LuaAIServices_Set(&ai);
    goCreatureSeamHooks creatures = goCreatureSeams_Installed();
    creatures.broadcastStimulus = on ? &BroadcastStimulus : nullptr;
    goCreatureSeams_Install(&creatures);
}
