// The AI controllers' once-a-frame work over 1,000 controllers: goAI::ScheduleThinkers and the
// distance-fade step of goAI::PostUpdate, beside the floor that does the same required work (a
// plain loop over the same controllers adding the two clocks, making the candidate tests,
// sorting at most 10 candidates and comparing each creature's distance to the player with the
// cull distance through goBase::GetWorldPosition of the same bodies), and a packed-array loop
// reported beside it without a target.
#include "core/memory/mem_startup.h"
#include "core/text/hash_id_tree.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "testsupport/hash_id_nodes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Setup builds one World on first use, and the goAI benchmark and the plain-loop floor both run on
// it, writing the same clocks, think frames and fade values. What one leaves in the controllers is
// therefore where the other starts. Each iteration advances the world's frame number, which the
// goAI side gets through a hook and the floor reads directly. The packed loop shares nothing with
// them and keeps its own arrays.
constexpr int32_t kControllers = 1000;

// The soldier is built by placement new inside bytes, and Body does not run its destructor; the
// World holding the bodies is kept until the process ends.
struct Body {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    goSoldier* soldier = nullptr;
};

// Bodies are held by pointer so that their addresses stay fixed while the vector grows, as each
// soldier lives inside its Body.
struct World {
    std::vector<std::unique_ptr<Body>> bodies;
    std::vector<std::unique_ptr<goAI>> ais;
    goPlayer player;
    Body hero;
    dc::tAI settings{};
    uint32_t frame = 1;
};

// The order matters: the object is built from the record, and the soldier from the object.
goSoldier* MakeBody(Body* body, float x) {
    body->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    body->object.reset(
        new goGameObject(reinterpret_cast<const svrClientParm*>(&body->record), nullptr, nullptr));
    body->soldier = new (body->bytes) goSoldier(body->object.get(), nullptr);
    body->soldier->localTransform.r[3] = Vec4_Set(x, 0.0f, 0.0f, 1.0f);
    return body->soldier;
}

World& Setup() {
    static World* world = [] {
        // Memory and the id node pool are started before the first game object is made.
        Mem_Startup();
        testsupport::StartHashIdNodePool();
        auto* made = new World;
        made->settings.CullRadius = 40.0f;
        made->settings.FadeDist = 5.0f;
        made->player.Possess(MakeBody(&made->hero, 0.0f));
        g_player = &made->player;
        for (int32_t i = 0; i < kControllers; ++i) {
            made->bodies.push_back(std::make_unique<Body>());
            auto ai = std::make_unique<goAI>();
            ai->data = &made->settings;
            // Controllers stand at x = 0 to 79 with the hero at 0, so with a cull radius of 40,
            // 520 of the 1,000 are inside and 480 are culled.
            ai->Possess(MakeBody(made->bodies.back().get(), float(i % 80)));
            ai->state = kAIStateSpawned;
            ai->Register();
            made->ais.push_back(std::move(ai));
        }
        // The hooks capture nothing, so they reach the world through this static.
        static World* s_world = made;
        goAIHooks hooks{};
        hooks.frameNumber = [] { return s_world->frame; };
        hooks.realStep = [] { return 1.0f / 60.0f; };
        hooks.gameStep = [](goAI*) { return 1.0f / 60.0f; };
        goAIHooks_Install(&hooks);
        return made;
    }();
    return *world;
}

void ScheduleAndFade_Ours(benchmark::State& state) {
    World& world = Setup();
    for (auto _ : state) {
        // A new frame number per iteration keeps the last-think frames apart, which is what orders
        // the candidates.
        ++world.frame;
        goAI::ScheduleThinkers();
        for (const auto& ai : world.ais) ai->UpdateDistanceFade();
    }
    state.SetItemsProcessed(state.iterations() * kControllers);
}
BENCHMARK(ScheduleAndFade_Ours)->Name("AIScheduleAndFade1000/ours:goAI");

// The same required work as a plain loop over the same controllers and bodies.
void ScheduleAndFade_Floor(benchmark::State& state) {
    World& world = Setup();
    std::vector<goAI*> list;
    for (const auto& ai : world.ais) list.push_back(ai.get());
    for (auto _ : state) {
        ++world.frame;
        goAI* candidates[10];
        int32_t count = 0;
        for (goAI* ai : list) {
            ai->gameTimeSinceThink += 1.0f / 60.0f;
            ai->realTimeSinceThink += 1.0f / 60.0f;
            // Takes the first ten eligible controllers in list order. At 1/60 a step, one that has
            // just thought waits about six frames, unless urgent.
            if (count < 10 && (ai->aiFlags & kAIFlagThinkingDisabled) == 0 &&
                (ai->urgent != 0 || ai->realTimeSinceThink >= 0.1f))
                candidates[count++] = ai;
        }
        for (int32_t i = 1; i < count; ++i) // at most 10: an insertion sort
            for (int32_t k = i; k > 0 && candidates[k]->lastThinkFrame < candidates[k - 1]->lastThinkFrame;
                 --k)
                std::swap(candidates[k], candidates[k - 1]);
        // At most three think per frame, those that have waited longest. With ten candidates, the
        // other seven keep their clocks and stay due.
        for (int32_t i = 0; i < std::min(count, 3); ++i) {
            candidates[i]->lastThinkFrame = world.frame;
            candidates[i]->realTimeSinceThink = 0.0f;
        }
        Vec4 hero;
        world.player.creature->GetWorldPosition(&hero);
        for (goAI* ai : list) {
            Vec4 self;
            ai->creature->GetWorldPosition(&self);
            const Vec4 delta = Vec4_Sub(self, hero);
            const float squared = Vec4_GetX(Vec4_Dot3(delta, delta));
            const float cull = ai->data->CullRadius, fade = ai->data->FadeDist;
            // Comparing squares saves a square root for each culled creature.
            const bool inside = squared < cull * cull;
            // Full alpha up to distance 35, then a linear fade: at 37 it is (40 - 37) / 5 = 0.6.
            ai->alpha = inside ? std::clamp((cull - std::sqrt(squared)) / fade, 0.0f, 1.0f) : 0.0f;
            ai->culled = inside ? 0 : 1;
        }
    }
    state.SetItemsProcessed(state.iterations() * kControllers);
}
BENCHMARK(ScheduleAndFade_Floor)->Name("AIScheduleAndFade1000/floor:plain-loop");

// Reported beside the others without a target: the positions and clocks packed in arrays.
void ScheduleAndFade_Packed(benchmark::State& state) {
    std::vector<float> x(kControllers), clocks(kControllers), alpha(kControllers);
    for (int32_t i = 0; i < kControllers; ++i) x[size_t(i)] = float(i % 80);
    for (auto _ : state) {
        int32_t count = 0;
        for (int32_t i = 0; i < kControllers; ++i) {
            clocks[size_t(i)] += 1.0f / 60.0f;
            // Resets up to ten due clocks without sorting, so this does less than the floor.
            if (count < 10 && clocks[size_t(i)] >= 0.1f) ++count, clocks[size_t(i)] = 0.0f;
            // The player is taken to be at x = 0, so the distance is the absolute value.
            const float d = std::abs(x[size_t(i)]);
            alpha[size_t(i)] = d < 40.0f ? std::clamp((40.0f - d) / 5.0f, 0.0f, 1.0f) : 0.0f;
        }
        benchmark::DoNotOptimize(alpha.data());
    }
    state.SetItemsProcessed(state.iterations() * kControllers);
}
BENCHMARK(ScheduleAndFade_Packed)->Name("AIScheduleAndFade1000Packed/ours:packed-arrays");

} // namespace
