// The character-effect pickup in the running sample (the shared run "level", app/tests/sample_run.h):
// a creature controller made in the level's package, whose creature is a soldier made in place on
// "GO_Shrine" (the shrine's controller, flags and placement put back after), is given
// "RuneOfStone" at stage 1, whose
// feature lays frost (layer 4) of 0.8 on the whole body with a fade-in of 0.5 s and a fade-out of
// 0.25 s. Frame by frame the frost parameters of the shrine's model block ease from 0 to 0.8 over
// the fade-in; once the pickup is removed they ease back to 0 over the fade-out, and the instance
// goes once its feature is off.
#include "app/boot/boot_packages.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameplay/pickups/features/character_fx.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickup_slots.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>

namespace character_fx_boot {
namespace {

constexpr int kTurn = 72;
constexpr int kSamples = 64;
constexpr float kAmount = 0.8f, kFadeIn = 0.5f, kFadeOut = 0.25f;
constexpr int kFrost = 4 * 32; // layer 4's first region

struct Sample {
    float t;     // seconds since the change
    float head;  // region 4 (kLMHead)
    float last;  // region 21, the last of the body
    float after; // region 22: no body region, left alone
};

struct FxRun {
    bool done;
    bool shrine, block, soldier, instanceMade, featureLinked;
    Sample in[kSamples];
    int32_t inCount;
    Sample out[kSamples];
    int32_t outCount;
    bool instanceGone, unlinked;
    int32_t frames;
};
FxRun g_run{};

// The soldier on the shrine, and what the shrine had before it.
struct ShrineSoldier {
    ShrineSoldier(goGameObject* object, const dc::tCreature* data)
        : shrine(object), savedController(object->controller), savedFlags(object->flags),
          savedLocal(object->transform.local) {
        soldier = new (block) goSoldier(object, data, false);
    }
    ~ShrineSoldier() {
        goBody_Destroy(soldier, kGoDestroyInPlace);
        shrine->controller = savedController;
        shrine->flags = savedFlags;
        shrine->transform.local = savedLocal;
        TransformGeneration_Advance();
        shrine->transform.node.MarkChanged();
    }
    goGameObject* shrine;
    goSoldier* soldier = nullptr;
    goGameObjectController* savedController;
    uint32_t savedFlags;
    Mat44 savedLocal;
    alignas(goSoldier) unsigned char block[sizeof(goSoldier)];
};

struct Phase {
    ShrineSoldier* body = nullptr;
    goCreatureController* controller = nullptr;
    float* block = nullptr;
    int32_t pickup = -1;
    int step = 0; // 0 start, 1 fading in, 2 fading out, 3 done
    float t = 0.0f;
};
Phase g_phase;

float* ShrineBlock(goGameObject* shrine) {
    goClient* model = shrine != nullptr ? shrine->FirstClient(kGoClientTypeModel) : nullptr;
    return model != nullptr ? mdlClient_GetParamTable(model) : nullptr;
}

void Finish() {
    if (g_phase.controller != nullptr) {
        PickupSlots_ClearAll(g_phase.controller->inventory);
        g_phase.controller->creature = nullptr;
        delete g_phase.controller;
    }
    delete g_phase.body;
    g_phase = Phase{};
    g_run.done = true;
}

void Start() {
    FxRun& r = g_run;
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    r.shrine = shrine != nullptr;
    g_phase.block = ShrineBlock(shrine);
    r.block = g_phase.block != nullptr;
    wadServer* wads = wadServer_Get();
    wadContext* level = apptest::SampleLevel();
    const auto* data = level != nullptr ? static_cast<const dc::tCreature*>(BootPackages_FindAsset(
                                              level, "CRT_Prop", 850, sizeof(dc::tCreature)))
                                        : nullptr;
    if (shrine == nullptr || g_phase.block == nullptr || data == nullptr || wads == nullptr) return Finish();
    for (int i = 0; i < 32; ++i) g_phase.block[kFrost + i] = 0.0f;
    g_phase.body = new ShrineSoldier(shrine, data);
    r.soldier = g_phase.body->soldier->gameObject == shrine;
    wads->PushContext(level);
    g_phase.controller = new goCreatureController;
    wads->PopContext();
    g_phase.controller->creature = g_phase.body->soldier;
    Inventory* table = g_phase.controller->inventory;
    if (table == nullptr) return Finish();
    g_phase.pickup = PickupDb_FindIndexByName("RuneOfStone");
    PickupSlots_AssignPickup(table, g_phase.pickup, 1, nullptr, kPickupReasonGame);
    PickupSlots_Refresh(table); // made, acquired and activated
    r.instanceMade = PickupSlots_FindInstanceSlot(table, g_phase.pickup, 1) >= 0;
    for (const auto* f = pickup::CharacterFx_First(); f != nullptr; f = f->next)
        r.featureLinked = r.featureLinked || f->creature == g_phase.body->soldier;
    if (!r.instanceMade) return Finish();
    g_phase.step = 1;
}

// One frame of the controller as the controllers' update runs it, then the layers composed.
void Step() {
    FxRun& r = g_run;
    Inventory* table = g_phase.controller->inventory;
    pickup::PickupSlots_UpdateInstances(table);
    PickupSlots_Refresh(table);
    pickup::CharacterFXFeature::ComposeLayers();
    g_phase.t += pickup::Instance_Host().frameStep != nullptr ? pickup::Instance_Host().frameStep() : 0.0f;
    const float* b = g_phase.block;
    const Sample sample{g_phase.t, b[kFrost + 4], b[kFrost + 21], b[kFrost + 22]};
    ++r.frames;
    if (g_phase.step == 1) {
        if (r.inCount < kSamples) r.in[r.inCount++] = sample;
        if (g_phase.t > kFadeIn + 0.2f) {
            PickupSlots_RemovePickup(table, g_phase.pickup, 1);
            PickupSlots_Refresh(table); // the feature starts its fade-out now
            g_phase.step = 2;
            g_phase.t = 0.0f;
        }
    } else if (g_phase.step == 2) {
        if (r.outCount < kSamples) r.out[r.outCount++] = sample;
        r.instanceGone = PickupSlots_FindInstanceSlot(table, g_phase.pickup, 1) < 0;
        if (r.instanceGone || g_phase.t > 2.0f) {
            r.unlinked = true;
            for (const auto* f = pickup::CharacterFx_First(); f != nullptr; f = f->next)
                r.unlinked = r.unlinked && f->creature != g_phase.body->soldier;
            Finish();
        }
    }
    if (r.frames > 600) Finish();
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step) || apptest::FramesOfTurn(kTurn) < 2) return;
    if (g_phase.step == 0) Start();
    else Step();
}

const bool kJoined = apptest::JoinSampleRun({"level", "character-fx", kTurn,
                                             [] {
                                                 g_run = FxRun{};
                                                 g_phase = Phase{};
                                             },
                                             &Observe, [] { return g_run.done; },
                                             [](apptest::SampleRecord& record) { record.Put("fx.run", g_run); }});

// The frost a feature of weight w gives: w × Amount, w moving linearly over the fade.
void ExpectEase(const Sample* samples, int32_t count, bool in, const char* what) {
    ASSERT_GT(count, 3) << what;
    bool reachedEnd = false;
    for (int32_t i = 0; i < count; ++i) {
        const Sample& s = samples[i];
        SCOPED_TRACE(::testing::Message() << what << " sample " << i << " at " << s.t << " s");
        const float w = in ? std::fmin(s.t / kFadeIn, 1.0f) : std::fmax(1.0f - s.t / kFadeOut, 0.0f);
        EXPECT_NEAR(s.head, w * kAmount, 0.02f);
        EXPECT_FLOAT_EQ(s.last, s.head) << "the whole body alike";
        EXPECT_FLOAT_EQ(s.after, 0.0f) << "past the body's regions nothing is written";
        reachedEnd = reachedEnd || s.head == (in ? kAmount : 0.0f);
    }
    EXPECT_TRUE(reachedEnd) << what << " reaches its end value";
}

TEST(CharacterFxBoot, TheShrinesFrostEasesInWithThePickupAndOutWhenItIsRemoved) {
    WYRM_SAMPLE_RUN(record, "level");
    const FxRun r = record.Get<FxRun>("fx.run");
    ASSERT_TRUE(r.done) << "the part's turn came";
    ASSERT_TRUE(r.shrine) << "\"GO_Shrine\"";
    ASSERT_TRUE(r.block) << "the shrine's model has a parameter block (its material's bit 28)";
    ASSERT_TRUE(r.soldier) << "a soldier on the shrine's object";
    ASSERT_TRUE(r.instanceMade) << "RuneOfStone stage 1 on the shrine's controller";
    EXPECT_TRUE(r.featureLinked) << "the frost feature joined the active list";
    ExpectEase(r.in, r.inCount, true, "fade-in");
    EXPECT_FLOAT_EQ(r.in[r.inCount - 1].head, kAmount);
    ExpectEase(r.out, r.outCount, false, "fade-out");
    EXPECT_FLOAT_EQ(r.out[r.outCount - 1].head, 0.0f) << "back to 0, not the last faded value";
    EXPECT_TRUE(r.instanceGone) << "the instance goes once the feature is off";
    EXPECT_TRUE(r.unlinked);
    EXPECT_LT(r.out[r.outCount - 1].t, kFadeOut + 0.1f) << "over the fade-out, not longer";
}

} // namespace
} // namespace character_fx_boot
