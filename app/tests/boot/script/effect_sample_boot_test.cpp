// The sample's effects in the running sample (the shared run "level", app/tests/sample_run.h). The
// "SCR_PlayFX" event of "MOV_SampleScriptGraph" (window 0.1 to 0.9, attached, no joint) is played on
// a creature made for "GO_Shrine": the move system and the creature are stand-ins, as in the graph's
// other parts (the clock driven over 1 s in 30 steps), and so is the effect player's link from the
// creature to its object. The node, the effect player, the monitor and "FX_SampleShrineGlow" from
// the permanent package are the game's. Then "ORBE_SampleShrine" is emitted from the shrine with a
// stand-in receiver 2 m away (the level's "GO_PropStand", put back after): its orbs are blocks of
// the permanent package's "odbOrb" pool and fly through the game's orb client, and the receiver's
// "Health" is the part's, changed by what the orbs grant.
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "app/tests/shrine_stand_in.h"
#include "core/math/mat44.h"
#include "core/memory/block_region.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_creature_support.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "resources/wad_context.h"
#include "script/effects/effect_heap.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_play.h"
#include "script/effects/orb.h"
#include "script/script_node.h"
#include "script/script_registry.h"

#include <gtest/gtest.h>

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
    bool graphFound, shrineFound, standFound, typeRegistered, emitterFound;
    uint32_t blocksBefore;
    Step steps[kSteps];
    int stepCount;
    bool attachedAfter;
    uint32_t extraAfter;
    uint32_t framesForTheBlock;
    int32_t orbsBefore, orbsMade, orbsAtEnd;
    int32_t attractedSeen;
    float healthBefore, healthAfter;
    int32_t grants;
    uint32_t extraAtEnd;
    uint32_t orbFrames;
};
EffectRun g_run{};

struct Tag;
using StandIn = ShrineStandIn<Tag>;
// The receiver: only compared and resolved by the part's services.
struct Receiver {
    goSoldier* Token() { return reinterpret_cast<goSoldier*>(this); }
    goGameObject* object = nullptr;
    float health = 50.0f;
};

Receiver g_receiver;
goGameObject* g_shrine = nullptr;
Mat44 g_standLocal{};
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
constexpr TypedHandle kReceiverHandle = 0x5EC1;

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
    return p;
}

OrbServices ReceiverOrbs() {
    OrbServices o{};
    o.player = [] { return g_receiver.Token(); };
    o.objectOf = [](goSoldier* s) { return s == g_receiver.Token() ? g_receiver.object : nullptr; };
    o.health = [](goSoldier*) { return g_receiver.health; };
    o.height = [](goSoldier*) { return 1.8f; };
    o.receiverHandle = [](goSoldier*) { return kReceiverHandle; };
    o.resolveReceiver = [](TypedHandle h) { return h == kReceiverHandle ? g_receiver.Token() : nullptr; };
    o.modifyMeter = [](goSoldier*, uint64_t meter, float points) {
        if (meter != StringHash64NoCase("Health")) return;
        g_receiver.health += points;
        ++g_run.grants;
    };
    o.permanentPackage = [] { return WadStream_PermContext(); };
    o.findResource = [](wadContext* package, uint64_t hash) {
        return package != nullptr ? static_cast<const svrClientParm*>(wadContext::LookupByHash(package, hash))
                                  : nullptr;
    };
    return o;
}

// Whether a live effect monitor's object hangs from the shrine.
bool EffectOnTheShrine() {
    TypedHandle handles[64];
    const int32_t count = TypedHandle_CollectOfTag(*EffectMonitor_HandleType(), handles, 64);
    for (int32_t i = 0; i < count && i < 64; ++i) {
        EffectMonitor* monitor = EffectMonitor::Resolve(handles[i]);
        if (monitor != nullptr && monitor->TestFlags(kEMF_End) == 0 && monitor->Object() != nullptr &&
            monitor->Object()->Parent() == g_shrine)
            return true;
    }
    return false;
}

uint32_t ExtraBlocks() {
    const BlockRegion* heap = EffectHeap_Get();
    const uint32_t used = heap != nullptr ? heap->blocksInUse : 0;
    return used > g_run.blocksBefore ? used - g_run.blocksBefore : 0;
}

bool SetUp() {
    wadContext* level = apptest::SampleLevel();
    g_graph = level != nullptr ? static_cast<const ActionContainer*>(Wad_FindAssetByName(
                                     "MOV_SampleScriptGraph", level, kAssetKindActionContainer))
                               : nullptr;
    g_run.graphFound = g_graph != nullptr && g_graph->Type == kTContainer;
    const uint64_t type = StringHash64NoCase("SCR_PlayFX");
    for (uint32_t i = 0; g_run.graphFound && i < g_graph->ActionCount; ++i) {
        const auto* event = reinterpret_cast<const ActionScript*>(g_graph->ActionList[i]);
        if (event->Type == kTScript && event->ScriptName == type) g_event = event;
    }
    g_shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.shrineFound = g_shrine != nullptr;
    g_receiver.object = apptest::SampleLevelObject("GO_PropStand");
    g_run.standFound = g_receiver.object != nullptr;
    g_run.typeRegistered = ScriptNodeType_Find(type) != nullptr;
    StandIn::context = ScriptNodes_ContextOfPackage(WadStream_PermContext());
    if (g_event == nullptr || g_shrine == nullptr || g_receiver.object == nullptr ||
        StandIn::context == nullptr || EffectHeap_Get() == nullptr)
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
    g_standLocal = g_receiver.object->transform.local;
    // The receiver stands 2 m to the shrine's side, in the shrine's parent's frame (both are level
    // objects without a parent).
    g_receiver.object->transform.local.r[3] =
        Vec4_Add(shrine.r[3], Vec4_Set(kReceiverDistance, 0.0f, 0.0f, 0.0f));
    g_receiver.object->transform.node.Touch();
    g_engineOrbs = Orbs();
    const OrbServices orbs = ReceiverOrbs();
    Orbs_Install(&orbs);
    g_run.healthBefore = g_receiver.health;
    g_run.orbsBefore = Orb_LiveCount();
    const auto* emitter = static_cast<const dc::tOrbEmitter*>(
        Wad_FindAssetByName("ORBE_SampleShrine", WadStream_PermContext(), kAssetTypeOrbEmitterRecord));
    g_run.emitterFound = emitter != nullptr;
    if (emitter != nullptr) OrbEmitter::Emit(emitter, g_shrine, shrine.r[3], shrine.r[3]);
    g_run.orbsMade = Orb_LiveCount() - g_run.orbsBefore;
}

void EndTheOrbs() {
    g_run.healthAfter = g_receiver.health;
    g_run.orbsAtEnd = Orb_LiveCount();
    Orbs_Install(&g_engineOrbs);
    g_receiver.object->transform.local = g_standLocal;
    g_receiver.object->transform.node.Touch();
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

TEST(EffectSampleBoot, TheGraphsGlowHangsFromTheShrineForItsWindowAndTheShrinesOrbsGrantHealth) {
    WYRM_SAMPLE_RUN(record, "level");
    const EffectRun r = record.Get<EffectRun>("fx.sample");
    ASSERT_TRUE(r.done) << "the part's turn came";
    ASSERT_TRUE(r.graphFound) << "MOV_SampleScriptGraph";
    ASSERT_TRUE(r.shrineFound && r.standFound);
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
    EXPECT_GT(r.attractedSeen, 0) << "the orbs were drawn to the receiver";
    EXPECT_EQ(r.grants, 3);
    EXPECT_FLOAT_EQ(r.healthAfter - r.healthBefore, 15.0f) << "three orbs of 5 points";
    EXPECT_EQ(r.orbsAtEnd, 0);
    EXPECT_LT(r.orbFrames, kFramesForTheOrbs);
    EXPECT_EQ(r.extraAtEnd, 0u) << "the orbs' effects gave their blocks back";
}

} // namespace
