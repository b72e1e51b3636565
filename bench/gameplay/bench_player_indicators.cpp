// One frame of the player's off-screen indicators and threat direction over 40 hostile creatures
// around the hero (Player_UpdateOffscreenIndicators then Player_UpdateThreatDirection), beside the
// floor: a plain loop over the same bodies doing the required work (the hostility and combat
// tests, the visibility of each body's sphere against the same frustum planes, the angle and
// distance tests, the three-entry nearest insertions, the placement of three indicators and the
// threat's nearest choice).
#include "core/math/geometry.h"
#include "core/memory/mem_startup.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/player/targeting/player_indicators.h"
#include "gameobjects/player/targeting/player_targeting.h"
#include "testsupport/hash_id_nodes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kCreatures = 40;

// One creature with all the parts it points into. The object is built from the address of `record`
// and the soldier lives inside `bytes`, so a Body must not move; World therefore holds the
// creatures' bodies through unique_ptr, and a growing vector moves just the pointers.
struct Body {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    // Raw storage, because a soldier's constructor needs the game object, which does not exist yet
    // when the Body is created. MakeBody constructs the soldier here with placement new.
    alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    goSoldier* soldier = nullptr;
    std::unique_ptr<ms::MoveSystem> moves;
};

struct World {
    std::vector<std::unique_ptr<Body>> bodies;
    std::vector<std::unique_ptr<goAI>> ais;
    goPlayer player;
    Body hero;
    Vec4 planes[4];
    // Only the addresses of these bytes matter: each one stands for a distinct indicator object,
    // and the hooks in this benchmark never read through them. `acquired` is the next index to
    // hand out, so there is room for nine acquisitions.
    unsigned char indicators[9] = {};
    int acquired = 0;
};
// Lets SphereVisible and the captureless hooks reach the world. Setup assigns it before it
// installs any hook.
World* g_world = nullptr;

const uint8_t kHostileToHero[] = {2};
const uint8_t kHostileToFoes[] = {1};
// Team 1 lists team 2 as hostile and team 2 lists team 1, so hostility holds both ways between the
// hero and the creatures. The count in the table must match the number of entries.
const FactionEntry kFactions[] = {{1, kHostileToHero, 1}, {0, nullptr, 0}, {2, kHostileToFoes, 1}};
const FactionTable kTable{kFactions, 3};

// Builds the parts in order of dependence: the record's type word, the object made from the
// record, the soldier made from the object, then the move system made from the soldier. The
// returned pointer is owned by the body and is valid as long as the body is.
goSoldier* MakeBody(Body* body, float x, float z) {
    body->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    body->object.reset(
        new goGameObject(reinterpret_cast<const svrClientParm*>(&body->record), nullptr, nullptr));
    body->soldier = new (body->bytes) goSoldier(body->object.get(), nullptr);
    body->soldier->localTransform.r[3] = Vec4_Set(x, 0.0f, z, 1.0f);
    body->moves = std::make_unique<ms::MoveSystem>(body->soldier);
    body->moves->target.owner = body->moves.get();
    body->soldier->moveSystem = body->moves.get();
    return body->soldier;
}

// A view looking down -Z with a 90° horizontal field: two side planes, near and far.
bool SphereVisible(Vec4 s) {
    // The sphere has its centre in xyz and its radius in w. It is rejected once its centre lies
    // more than a radius behind one plane; touching still counts as visible. Against the first
    // plane with radius 1, centre (-10, 0, -5) gives about -3.54 and fails, while (-5.5, 0, -5)
    // gives about -0.35 and passes.
    for (const Vec4& p : g_world->planes)
        if (Vec4_GetX(p) * Vec4_GetX(s) + Vec4_GetY(p) * Vec4_GetY(s) + Vec4_GetZ(p) * Vec4_GetZ(s) +
                Vec4_GetW(p) <
            -Vec4_GetW(s))
            return false;
    return true;
}

uint64_t MeleeMarkers() {
    static const uint64_t a = StringHash64NoCase("Attacking");
    return a;
}

World& Setup() {
    // Runs once for both benchmarks. The world is never deleted, so the hooks, g_world and
    // g_player stay valid until the process ends.
    static World* world = [] {
        Mem_Startup();
        testsupport::StartHashIdNodePool();
        auto* made = new World;
        g_world = made;
        // About 1/√2, which gives the side planes unit normals; SphereVisible needs that to
        // compare a plane distance with a radius. Together the two planes keep x between z and -z,
        // 45° to each side of -Z.
        const float h = 0.70710677f;
        made->planes[0] = Vec4_Set(h, 0.0f, -h, 0.0f);
        made->planes[1] = Vec4_Set(-h, 0.0f, -h, 0.0f);
        made->planes[2] = Vec4_Set(0.0f, 0.0f, -1.0f, -0.1f);
        made->planes[3] = Vec4_Set(0.0f, 0.0f, 1.0f, 100.0f);
        FactionTable_Install(&kTable);
        made->player.Possess(MakeBody(&made->hero, 0.0f, 0.0f));
        made->player.SetTeamOverride(1);
        g_player = &made->player;
        TypedHandle heroHandle = 0;
        // Asked for after Possess, since the handle is that of the hero's controller. Each
        // creature's move target is set to it below.
        made->hero.soldier->GetControllerHandle(&heroHandle);
        for (int32_t i = 0; i < kCreatures; ++i) {
            made->bodies.push_back(std::make_unique<Body>());
            // Forty steps of 0.157 radians make nearly a full circle, with distances cycling from
            // 3 to 11. Creature 0 stands 3 units straight ahead, creature 10 about 4 to the right,
            // and creature 20 about 5 behind, so some are in view and some are not.
            const float angle = static_cast<float>(i) * 0.157f;
            const float distance = 3.0f + static_cast<float>(i % 9);
            auto ai = std::make_unique<goAI>();
            ai->Possess(
                MakeBody(made->bodies.back().get(), std::sin(angle) * distance, -std::cos(angle) * distance));
            ai->SetTeamOverride(2);
            made->bodies.back()->moves->target.handle = heroHandle;
            made->ais.push_back(std::move(ai));
        }
        TargetingHooks t{};
        t.sphereVisible = &SphereVisible;
        TargetingHooks_Install(&t);
        IndicatorObjectHooks o{};
        o.acquire = [](const char*) {
            return reinterpret_cast<goGameObject*>(&g_world->indicators[g_world->acquired++]);
        };
        o.live = [](goGameObject*) { return true; };
        o.setShown = [](goGameObject* object, bool on) {
            // Nothing is shown or placed. The arguments are just kept alive, so the work that
            // produced them stays in the measurement.
            benchmark::DoNotOptimize(object), benchmark::DoNotOptimize(on);
        };
        o.place = [](goGameObject* object, const Mat44& m) {
            benchmark::DoNotOptimize(object), benchmark::DoNotOptimize(m);
        };
        o.hudVisible = [] { return true; };
        o.inCombat = [](goSoldier*) { return true; };
        IndicatorObjectHooks_Install(&o);
        CreatureQuerySeamHooks q{};
        // The attacking answer comes from bit 4 of the object's address: one ending in 0x10 says
        // yes, one ending in 0x20 says no. Objects do not move, so the answer holds for the whole
        // run. The "Melee" id is always present and other ids never are.
        q.hasMarker = [](goGameObject* object, uint64_t id) {
            // Every other creature attacks in melee.
            return id == MeleeMarkers() ? (reinterpret_cast<uintptr_t>(object) >> 4 & 1) != 0
                                        : id == StringHash64NoCase("Melee");
        };
        CreatureQuerySeams_Install(&q);
        return made;
    }();
    return *world;
}

void Indicators_Ours(benchmark::State& state) {
    World& world = Setup();
    for (auto _ : state) {
        Player_UpdateOffscreenIndicators(&world.player);
        Player_UpdateThreatDirection(&world.player);
        benchmark::DoNotOptimize(world.player.threatDirection);
    }
    state.SetItemsProcessed(state.iterations() * kCreatures);
}
BENCHMARK(Indicators_Ours)->Name("PlayerIndicatorsAndThreat40/ours:goPlayer");

// The same required work over the same bodies as a plain loop.
void Indicators_Floor(benchmark::State& state) {
    World& world = Setup();
    goSoldier* self = world.player.creature;
    for (auto _ : state) {
        Vec4 at;
        self->GetWorldPosition(&at);
        const Vec4 f = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
        IndicatorCandidate melee[3], close[3];
        int32_t meleeCount = 0, closeCount = 0;
        // Close to the largest float, so the first creature to reach the distance test is taken.
        // If none does, the threat stays at the forward direction.
        float best = 3.4e38f;
        Vec4 threat = f;
        for (const auto& ai : world.ais) {
            goSoldier* s = ai->creature;
            if (!Creature_IsHostileTo(self, s) || s->IsDeadOrDying()) continue;
            // Reads the same address bit as the hasMarker hook, so both benchmarks treat the same
            // creatures as attacking. The two must change together.
            const bool attacking = (reinterpret_cast<uintptr_t>(s->gameObject) >> 4 & 1) != 0;
            Mat44 m;
            s->GetWorldMatrix(&m);
            // The sphere's centre is half the capsule height up the creature's own up axis from
            // its position.
            const Vec4 c = Vec4_Add(m.r[3], Vec4_Scale(m.r[1], 0.5f * s->GetCapsuleHeight()));
            const float r = s->GetCapsuleRadius();
            const Vec4 to = Vec4_Sub(m.r[3], at);
            const float angle = Vec_YawBetween(f, to) * 57.295776f;
            const bool visible = SphereVisible(Vec4_Set(Vec4_GetX(c), Vec4_GetY(c), Vec4_GetZ(c), r * 0.65f));
            // True for a creature out of view, or for a visible attacker more than 70° off
            // forward. A visible attacker at 80° gets in and one at 60° does not; a visible
            // creature that is not attacking never does.
            if (!(visible && !attacking) && !(visible && std::fabs(angle) <= 70.0f)) {
                // Attackers are taken at any distance, the others up to 10 units, tested as a
                // squared length of 100. A creature at 11 units gives 121 and is left out.
                if (attacking)
                    OffscreenIndicators_InsertNearest(melee, &meleeCount, s, at);
                else if (Vec4_GetX(Vec4_Dot3(to, to)) <= 100.0f)
                    OffscreenIndicators_InsertNearest(close, &closeCount, s, at);
            }
            // A creature is no threat candidate when it is both within 75° of forward and visible.
            // The sphere is larger here, 0.85 of the radius against 0.65, so a creature at the
            // edge can be visible for this test and hidden for the one above.
            if (std::fabs(angle) < 75.0f &&
                SphereVisible(Vec4_Set(Vec4_GetX(c), Vec4_GetY(c), Vec4_GetZ(c), r * 0.85f)))
                continue;
            const float length = std::sqrt(Vec4_GetX(Vec4_Dot3(to, to)));
            // With <=, the later of two equally distant creatures wins.
            if (length <= best) best = length, threat = to;
        }
        // Placement is computed for the attackers' list; for the other list just the count is kept
        // alive.
        for (int32_t i = 0; i < meleeCount; ++i)
            benchmark::DoNotOptimize(
                OffscreenIndicator_Compute(f, Vec4_Sub(melee[i].creature->WorldRow(3), at), at, true, 0.5f));
        benchmark::DoNotOptimize(threat);
        benchmark::DoNotOptimize(closeCount);
    }
    state.SetItemsProcessed(state.iterations() * kCreatures);
}
BENCHMARK(Indicators_Floor)->Name("PlayerIndicatorsAndThreat40/floor:plain-loop");

} // namespace
