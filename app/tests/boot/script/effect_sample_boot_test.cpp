// The sample's effects in the running sample (the shared run "level", app/tests/sample_run.h). The
// "SCR_PlayFX" event of "MOV_SampleScriptGraph" (window 0.1 to 0.9, attached, no joint) is played on
// a creature made for "GO_Shrine": the move system and the creature are stand-ins, as in the graph's
// other parts (the clock driven over 1 s in 30 steps), and so is the effect player's link from the
// creature to its object. The node, the effect player, the monitor and "FX_SampleShrineGlow" from
// the permanent package are the game's. Then "ORBE_SampleShrine" is emitted from the shrine
// towards the player's creature, placed 2 m away with its "Health" lowered (both put back after):
// its orbs are blocks of the permanent package's "odbOrb" pool, fly through the game's orb client
// and raise the meter through the game's orb services.
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/effect_watch.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "app/tests/shrine_stand_in.h"
#include "core/math/mat44.h"
#include "core/memory/block_region.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_creature_support.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/typed_handle.h"
#include "resources/wad_context.h"
#include "script/effects/effect_heap.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_play.h"
#include "script/effects/orb.h"
#include "script/script_node.h"
#include "script/script_registry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace effect_sample_boot {
namespace {

constexpr int kTurn = 84;
constexpr int kSteps = 30; // the clock moves 1/30 s a frame
constexpr uint32_t kFramesForTheOrbs = 600;
constexpr uint32_t kFramesForTheBlock = 120;
constexpr float kReceiverDistance = 2.0f;

struct Step {
    float to;       // the clock after the step
    bool attached;  // a live effect hangs from the shrine, as the step found it
    uint32_t extra; // Effect Heap blocks in use beyond those before the part
};

struct EffectRun {
    bool done;
    bool graphFound, shrineFound, playerFound, typeRegistered, emitterFound;
    uint32_t blocksBefore;
    Step steps[kSteps];
    int stepCount;
    bool attachedAfter;
    uint32_t extraAfter;
    uint32_t framesForTheBlock;
    int32_t orbsBefore, orbsMade, orbsAtEnd;
    int32_t attractedSeen;
    float healthBefore, healthAfter, healthRestored, healthFound;
    int32_t grants, grantsElsewhere;
    bool placedNear, placeRestored;
    uint32_t extraAtEnd;
    uint32_t orbFrames;
};
EffectRun g_run{};

struct Tag;
using StandIn = ShrineStandIn<Tag>;
goSoldier* g_hero = nullptr;
goGameObject* g_shrine = nullptr;
Mat44 g_heroFound{};
EffectPlayServices g_enginePlay{};
OrbServices g_engineOrbs{};
const ActionContainer* g_graph = nullptr;
const ActionScript* g_event = nullptr;
ScriptMove g_move{};
ScriptNodeList g_list{};
int g_step = 0;
bool g_spawned = false;
TypedHandle g_shrineHandle = 0; // made when the shrine had none: the player finds its target by one
int g_phase = 0;                // 0 set-up, 1 the window, 2 after it, 3 the orbs, 4 done
uint32_t g_phaseFrames = 0;

EffectPlayServices ShrinePlay() {
    EffectPlayServices p = g_enginePlay;
    p.creatureOf = [](goGameObject* object) -> goSoldier* {
        if (object == g_shrine && StandIn::creature != nullptr) return StandIn::creature->Token();
        return g_enginePlay.creatureOf != nullptr ? g_enginePlay.creatureOf(object) : nullptr;
    };
    p.objectOf = [](goSoldier* s) -> goGameObject* {
        if (StandIn::Ours(s)) return g_shrine;
        return g_enginePlay.objectOf != nullptr ? g_enginePlay.objectOf(s) : nullptr;
    };
    StandIn::AnswerForTheCreature(&p);
    return p;
}

// The game's services, watched: each grant is counted, then made as the game makes it.
OrbServices CountingOrbs() {
    OrbServices o = g_engineOrbs;
    o.modifyMeter = [](goSoldier* creature, uint64_t meter, float points) {
        if (creature == g_hero && meter == StringHash64NoCase("Health"))
            ++g_run.grants;
        else
            ++g_run.grantsElsewhere;
        if (g_engineOrbs.modifyMeter != nullptr) g_engineOrbs.modifyMeter(creature, meter, points);
    };
    return o;
}

Vec4 HeroPosition() {
    Mat44 m;
    g_hero->gameObject->transform.GetWorldMatrix(&m);
    return m.r[3];
}

bool EffectOnTheShrine() {
    return apptest::LiveEffectHangsFrom(g_shrine);
}

uint32_t ExtraBlocks() {
    return apptest::EffectHeapBlocksAbove(g_run.blocksBefore);
}

bool SetUp() {
    wadContext* level = apptest::SampleLevel();
    g_event = apptest::SampleGraphPlayFx(level, &g_graph);
    g_run.graphFound = g_graph != nullptr;
    g_shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.shrineFound = g_shrine != nullptr;
    g_hero = g_player != nullptr ? g_player->creature : nullptr;
    g_run.playerFound = g_hero != nullptr && g_hero->gameObject != nullptr;
    g_run.typeRegistered = ScriptNodeType_Find(StringHash64NoCase("SCR_PlayFX")) != nullptr;
    StandIn::context = ScriptNodes_ContextOfPackage(WadStream_PermContext());
    if (g_event == nullptr || g_shrine == nullptr || !g_run.playerFound || StandIn::context == nullptr ||
        EffectHeap_Get() == nullptr)
        return false;
    g_run.blocksBefore = EffectHeap_Get()->blocksInUse;
    TypedHandle first = 0;
    TypedHandle_FirstOfObject(&first, g_shrine);
    if (first == 0) GameObject_MakeTypedHandle(&g_shrineHandle, g_shrine);
    StandIn::creature = new ShrineCreature;
    StandIn::creature->objectId = GameObjectId_Of(g_shrine);
    StandIn::engine = ScriptCreatures();
    const ScriptCreatureAccess access = StandIn::Access();
    ScriptCreatures_Install(&access);
    g_enginePlay = EffectPlay();
    const EffectPlayServices play = ShrinePlay();
    EffectPlay_Install(&play);
    g_move.system = &StandIn::creature->system;
    g_move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    PtrList_Init(&g_list);
    return true;
}

void EndTheMove() {
    ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDestroyNow);
    ScriptCreatures_Install(&StandIn::engine);
    EffectPlay_Install(&g_enginePlay);
    delete StandIn::creature;
    StandIn::creature = nullptr;
    if (g_shrineHandle != 0) TypedHandle_Release(g_shrineHandle);
    g_shrineHandle = 0;
}

// One step of the stand-in move: the node ends when the clock leaves its window, starts as the
// clock reaches it.
void StepTheMove() {
    const float from = float(g_step) / kSteps, to = float(g_step + 1) / kSteps;
    g_move.clock.time = to;
    Step& step = g_run.steps[g_run.stepCount++];
    step.to = to;
    step.attached = EffectOnTheShrine();
    step.extra = ExtraBlocks();
    ScriptNodeList_DeactivateOutsideWindow(&g_list, from, to);
    if (!g_spawned && ScriptNode_WindowMeets(from, to, ActionScript_On(g_event), ActionScript_Off(g_event))) {
        g_spawned = true;
        ScriptNodeList_Spawn(&g_list, &g_move, g_event->ScriptName, g_event, g_graph);
    }
    ++g_step;
}

void StartTheOrbs() {
    Mat44 shrine;
    g_shrine->transform.GetWorldMatrix(&shrine);
    // The hero stands 2 m to the shrine's side, with room in its meter for what the orbs give.
    g_heroFound = g_hero->localTransform;
    Mat44 near = g_heroFound;
    near.r[3] = Vec4_Add(shrine.r[3], Vec4_Set(kReceiverDistance, 0.0f, 0.0f, 0.0f));
    g_hero->Teleport(near, 0);
    const Vec4 d = Vec4_Sub(HeroPosition(), near.r[3]);
    g_run.placedNear = Vec4_GetX(Vec4_Dot3(d, d)) < 0.01f;
    g_run.healthFound = g_hero->GetHealth();
    g_hero->SetHealth(std::max(g_hero->GetMinHealth() + 1.0f, g_hero->GetMaxHealth() - 40.0f), false);
    g_engineOrbs = Orbs();
    const OrbServices orbs = CountingOrbs();
    Orbs_Install(&orbs);
    g_run.healthBefore = g_hero->GetHealth();
    g_run.orbsBefore = Orb_LiveCount();
    const auto* emitter = static_cast<const dc::tOrbEmitter*>(
        Wad_FindAssetByName("ORBE_SampleShrine", WadStream_PermContext(), kAssetTypeOrbEmitterRecord));
    g_run.emitterFound = emitter != nullptr;
    if (emitter != nullptr) OrbEmitter::Emit(emitter, g_shrine, shrine.r[3], shrine.r[3]);
    g_run.orbsMade = Orb_LiveCount() - g_run.orbsBefore;
}

void EndTheOrbs() {
    g_run.healthAfter = g_hero->GetHealth();
    g_run.orbsAtEnd = Orb_LiveCount();
    Orbs_Install(&g_engineOrbs);
    g_hero->SetHealth(g_run.healthFound, false);
    g_run.healthRestored = g_hero->GetHealth();
    g_hero->Teleport(g_heroFound, 0);
    const Vec4 d = Vec4_Sub(g_hero->localTransform.r[3], g_heroFound.r[3]);
    g_run.placeRestored = Vec4_GetX(Vec4_Dot3(d, d)) < 1e-6f;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step) || apptest::FramesOfTurn(kTurn) < 2) return;
    switch (g_phase) {
    case 0:
        if (!SetUp()) {
            g_run.done = true;
            return;
        }
        g_phase = 1;
        return;
    case 1:
        if (g_step < kSteps) return StepTheMove();
        EndTheMove();
        g_phase = 2;
        g_phaseFrames = 0;
        return;
    case 2:
        // The monitor ends at its next execute; its object and block go when the node is released.
        ++g_phaseFrames;
        if (ExtraBlocks() != 0 && g_phaseFrames < kFramesForTheBlock) return;
        g_run.framesForTheBlock = g_phaseFrames;
        g_run.attachedAfter = EffectOnTheShrine();
        g_run.extraAfter = ExtraBlocks();
        StartTheOrbs();
        g_phase = 3;
        g_phaseFrames = 0;
        return;
    case 3: {
        ++g_run.orbFrames;
        TypedHandle handles[kMaxLiveOrbs + 2];
        const int32_t count =
            tScriptObject<odbOrb*>::s_classTag != 0
                ? TypedHandle_CollectOfTag(tScriptObject<odbOrb*>::s_classTag, handles, kMaxLiveOrbs + 2)
                : 0;
        for (int32_t i = 0; i < count && i < kMaxLiveOrbs + 2; ++i)
            if (auto* orb = static_cast<odbOrb*>(TypedHandle_Resolve(handles[i])))
                if (orb->TestFlags(kOrbAttracted) != 0) ++g_run.attractedSeen;
        if (Orb_LiveCount() > g_run.orbsBefore && g_run.orbFrames < kFramesForTheOrbs) return;
        EndTheOrbs();
        g_phase = 4;
        g_phaseFrames = 0;
        return;
    }
    case 4:
        // Each orb's effect ends at its monitor's next execute.
        ++g_phaseFrames;
        if (ExtraBlocks() != 0 && g_phaseFrames < kFramesForTheBlock) return;
        g_run.extraAtEnd = ExtraBlocks();
        g_phase = 5;
        g_run.done = true;
        return;
    default:
        return;
    }
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "effect sample", kTurn,
                            [] {
                                g_run = EffectRun{};
                                g_phase = 0;
                                g_step = 0;
                                g_spawned = false;
                            },
                            &Observe, [] { return g_run.done; },
                            [](apptest::SampleRecord& record) { record.Put("fx.sample", g_run); }});

TEST(EffectSampleBoot, TheGraphsGlowHangsFromTheShrineForItsWindowAndTheShrinesOrbsHealThePlayer) {
    WYRM_SAMPLE_RUN(record, "level");
    const EffectRun r = record.Get<EffectRun>("fx.sample");
    ASSERT_TRUE(r.done) << "the part's turn came";
    ASSERT_TRUE(r.graphFound) << "MOV_SampleScriptGraph";
    ASSERT_TRUE(r.shrineFound);
    ASSERT_TRUE(r.playerFound) << "the player's creature";
    ASSERT_TRUE(r.typeRegistered) << "\"SCR_PlayFX\" is registered at start-up";
    ASSERT_EQ(r.stepCount, kSteps);
    // A step sees what the frames since the previous one did. The node starts in the step that
    // reaches 0.1 and plays at its first start; the step that leaves 0.9 stops it, and the monitor
    // ends at its next execute: a step either side of the window's edges may see either.
    int attachedSteps = 0;
    for (int i = 0; i < kSteps; ++i) {
        const Step& s = r.steps[i];
        const float seen = s.to - 1.0f / kSteps;
        SCOPED_TRACE(testing::Message() << "step " << i << " (clock " << seen << ")");
        attachedSteps += s.attached ? 1 : 0;
        const float edge = 1.5f / kSteps;
        if (seen < 0.1f - 1e-4f || seen > 0.9f + edge) {
            EXPECT_FALSE(s.attached);
            EXPECT_EQ(s.extra, 0u);
        } else if (seen > 0.1f + edge && seen < 0.9f - 1e-4f) {
            EXPECT_TRUE(s.attached) << "the glow hangs from the shrine";
            EXPECT_EQ(s.extra, 1u) << "one Effect Heap block for the glow";
        }
    }
    EXPECT_GE(attachedSteps, 22);
    EXPECT_FALSE(r.attachedAfter);
    EXPECT_EQ(r.extraAfter, 0u) << "the block is back after the window";
    EXPECT_LE(r.framesForTheBlock, 3u) << "within the frames after the node's stop";

    ASSERT_TRUE(r.emitterFound) << "ORBE_SampleShrine in R_Perm";
    EXPECT_EQ(r.orbsBefore, 0);
    EXPECT_EQ(r.orbsMade, 3) << "3..3 at probability 1";
    EXPECT_TRUE(r.placedNear) << "the hero stood 2 m from the shrine";
    EXPECT_GT(r.attractedSeen, 0) << "the orbs were drawn to the hero";
    EXPECT_EQ(r.grants, 3) << "one grant an orb, of the hero's \"Health\"";
    EXPECT_EQ(r.grantsElsewhere, 0);
    EXPECT_FLOAT_EQ(r.healthAfter - r.healthBefore, 15.0f) << "three orbs of 5 points";
    EXPECT_FLOAT_EQ(r.healthRestored, r.healthFound);
    EXPECT_TRUE(r.placeRestored);
    EXPECT_EQ(r.orbsAtEnd, 0);
    EXPECT_LT(r.orbFrames, kFramesForTheOrbs);
    EXPECT_EQ(r.extraAtEnd, 0u) << "the orbs' effects gave their blocks back";
}

} // namespace
} // namespace effect_sample_boot
