// The running sample (the shared run "level", app/tests/sample_run.h): the fade, timer and meter
// events of the level's script-node graph "MOV_SampleScriptGraph" played once on a creature made for
// "GO_Shrine". As in the graph's other part, the move system and the creature are stand-ins: the part
// drives the move clock over 1 s in 30 steps, spawning each event as the clock reaches its window
// and ending those it left, and the creature's fade factors, its "Health" meter of 100 (its data has
// none) and its frame time of one step are the part's, with the fade pushed to the shrine's objects.
// The nodes are the game's, registered at start-up and run by the script server between the steps.
// The part also captures three presents (the way --capture writes one) of the game camera's view
// (camera view 1): before the first step, with the shrine drawn opaque; after the last, with it
// held at the fade's end alpha 0.3; and then with its models off, which shows what lies behind it.
// Where the shrine is drawn, the second is the other two blended at 0.3.
#include "app/flow/game_flow.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/shrine_region.h"
#include "app/tests/shrine_stand_in.h"
#include "cinematics/visibility.h"
#include "core/math/mat44.h"
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/attribute_scale.h"
#include "render/dx11/dx_render_thread.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/script_node.h"
#include "script/script_registry.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace combat_nodes_boot {
namespace {

constexpr int kTurn = 67;
constexpr uint32_t kFramesOfTheTurn = 400;
constexpr uint32_t kFramesWaitedForACapture = 60;
// Frames between switching the shrine's models off and asking for the capture without them.
constexpr uint32_t kFramesBeforeHiddenCapture = 3;
constexpr int32_t kModelType = 12;
constexpr float kEndAlpha = 0.3f;
constexpr int kSteps = 30; // the clock moves 1/30 s a frame
constexpr float kStep = 1.0f / kSteps;
const char* const kTypes[] = {"SCR_FadeAlpha", "SCR_Timer", "SCR_MeterAdjust"};

struct Step {
    float time;       // the clock after the step
    float shownAlpha; // the shrine's, as the step found it (written in the frame between)
    bool trigger;     // the move's custom trigger bit, as the step found it
    float health;
};

struct CombatRun {
    bool done;
    bool graphFound, shrineFound, typesRegistered;
    int events; // of the three types
    float alphaBefore;
    Step steps[kSteps + 1];
    int stepCount;
    float alphaAfter, healthAfter;
    int activeAtEnd;
    bool regionValid;
    float region[4]; // x0, x1, y0, y1: fractions of the frame, y down
    bool modelsOnAtTurn;
    bool captured[3]; // opaque, faded, without the shrine
    float fadedAlpha; // the shrine's shown alpha when the faded capture was asked for
};
CombatRun g_run{};

// The pictures: before the fade, after it, and without the shrine's models.
enum Picture { kOpaque, kFaded, kHidden, kPictures };
const char* const kPictureNames[kPictures] = {"shrine_opaque.png", "shrine_faded.png", "shrine_hidden.png"};
char g_paths[kPictures][512];

// The region's pixels where the shrine is drawn (the opaque and hidden pictures differ), and how
// the faded picture lies between the two there.
struct FadeCounts {
    int width[kPictures], height[kPictures];
    uint32_t shrinePixels;
    uint32_t opaquePixels; // the faded picture as the opaque one there
    uint32_t hiddenPixels; // the faded picture as the hidden one there
    float alpha;           // the region's fit of faded = hidden + a (opaque - hidden)
};

struct FadingShrine : ShrineCreature {
    float fade[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ms::CreatureMeter health;
    dc::tMeterBase healthData{};
};
struct Tag;
using StandIn = ShrineStandIn<Tag, FadingShrine>;
goGameObject* g_shrine = nullptr;
uint16_t g_shrineAlpha = 0;
CombatCreatureFields g_engineFields{};
const ActionContainer* g_graph = nullptr;
ScriptMove g_move{};
ScriptNodeList g_list{};
bool g_spawned[8] = {};
int g_step = 0;
bool g_started = false;
// After the set-up: the opaque capture, the steps, the faded capture, the models off, the capture
// without them, each capture waited for until written.
enum Phase { kAskOpaque, kWaitOpaque, kStepping, kWaitFaded, kModelsOff, kWaitHidden, kEnded };
Phase g_phase = kAskOpaque;
uint32_t g_phaseFrames = 0;

CombatCreatureFields ShrineFields() {
    CombatCreatureFields f = g_engineFields;
    f.fadeFactors = [](goSoldier* s) {
        return StandIn::Ours(s) ? StandIn::creature->fade : g_engineFields.fadeFactors(s);
    };
    f.pushFade = [](goSoldier* s) {
        if (!StandIn::Ours(s)) return g_engineFields.pushFade(s);
        goGameObject_SetFadeAlphaTree(g_shrine, StandIn::creature->fade);
    };
    f.frameTime = [](goSoldier* s) { return StandIn::Ours(s) ? kStep : g_engineFields.frameTime(s); };
    f.findMeter = [](goSoldier* s, uint64_t name) {
        if (!StandIn::Ours(s)) return g_engineFields.findMeter(s, name);
        return name == StandIn::creature->health.Name() ? &StandIn::creature->health : nullptr;
    };
    // The amount has no attribute terms: the stand-in is never read.
    f.evaluate = [](goSoldier* s, const dc::tModFloat* v) {
        return StandIn::Ours(s) ? AttributeScale_Apply(nullptr, v, nullptr) : g_engineFields.evaluate(s, v);
    };
    return f;
}

bool OneOfOurs(const ActionScript* event) {
    for (const char* type : kTypes)
        if (event->Type == kTScript && event->ScriptName == StringHash64NoCase(type)) return true;
    return false;
}

bool SetUp() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    g_graph = level != nullptr ? static_cast<const ActionContainer*>(Wad_FindAssetByName(
                                     "MOV_SampleScriptGraph", level, kAssetKindActionContainer))
                               : nullptr;
    g_run.graphFound = g_graph != nullptr && g_graph->Type == kTContainer;
    g_shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.shrineFound = g_shrine != nullptr;
    g_run.typesRegistered = true;
    for (const char* type : kTypes)
        g_run.typesRegistered &= ScriptNodeType_Find(StringHash64NoCase(type)) != nullptr;
    StandIn::context = ScriptNodes_ContextOfPackage(WadStream_PermContext());
    if (!g_run.graphFound || g_shrine == nullptr || StandIn::context == nullptr) return false;
    for (uint32_t i = 0; i < g_graph->ActionCount && i < 8; ++i)
        g_run.events += OneOfOurs(reinterpret_cast<const ActionScript*>(g_graph->ActionList[i])) ? 1 : 0;
    g_shrineAlpha = g_shrine->factors[0];
    g_run.alphaBefore = HalfToFloat(g_shrineAlpha);
    StandIn::creature = new FadingShrine;
    StandIn::creature->objectId = GameObjectId_Of(g_shrine);
    StandIn::creature->healthData.Name = StringHash64NoCase("Health");
    StandIn::creature->healthData.Max.Base = 100.0f;
    StandIn::creature->healthData.Max.Max = 1000.0f; // the attribute scaling clamps to the value's own range
    StandIn::creature->healthData.Initial = 100.0f;
    StandIn::creature->health.Init(nullptr, &StandIn::creature->healthData);
    StandIn::engine = ScriptCreatures();
    const ScriptCreatureAccess access = StandIn::Access();
    ScriptCreatures_Install(&access);
    StandIn::AnswerPlay();
    g_engineFields = CombatCreature();
    const CombatCreatureFields fields = ShrineFields();
    CombatCreature_Install(&fields);
    g_move.system = &StandIn::creature->system;
    g_move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    PtrList_Init(&g_list);
    return true;
}

void TearDown() {
    ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDestroyNow);
    g_run.alphaAfter = HalfToFloat(g_shrine->factors[0]);
    g_run.healthAfter = StandIn::creature->health.value;
    g_run.activeAtEnd = PtrList_Count(&StandIn::creature->system.activeScriptNodes);
    CombatCreature_Install(&g_engineFields);
    StandIn::PutBackPlay();
    ScriptCreatures_Install(&StandIn::engine);
    delete StandIn::creature;
    StandIn::creature = nullptr;
    g_shrine->factors[0] = g_shrineAlpha; // the later turns draw the shrine as it was
}

void StepTheMove() {
    Step& step = g_run.steps[g_run.stepCount++];
    step.shownAlpha = HalfToFloat(g_shrine->factors[0]);
    step.trigger = (g_move.flags & kMoveCustomTrigger) != 0;
    step.health = StandIn::creature->health.value;
    const float from = float(g_step) / kSteps, to = float(g_step + 1) / kSteps;
    g_move.clock.time = to;
    step.time = to;
    ScriptNodeList_DeactivateOutsideWindow(&g_list, from, to);
    for (uint32_t i = 0; i < g_graph->ActionCount && i < 8; ++i) {
        const auto* event = reinterpret_cast<const ActionScript*>(g_graph->ActionList[i]);
        if (g_spawned[i] || !OneOfOurs(event)) continue;
        if (!ScriptNode_WindowMeets(from, to, ActionScript_On(event), ActionScript_Off(event))) continue;
        g_spawned[i] = true;
        (void)ScriptNodeList_Spawn(&g_list, &g_move, event->ScriptName, event, g_graph);
    }
    ++g_step;
}

bool ModelsOn(const goGameObject* object) {
    return object != nullptr && (object->state & (1u << (kGoStateEnabledShift + kModelType))) != 0;
}

// The present the frame hands over.
void Capture(Picture picture) {
    DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_paths[picture]);
    g_run.captured[picture] = true;
    g_phaseFrames = 0;
}

bool CaptureDone() {
    return DxPresentCaptureWritten() || g_phaseFrames > kFramesWaitedForACapture;
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0 || g_run.done)
        return;
    const GameFlowState& flow = GameFlow_State();
    if (flow.levelStarted == 0 || apptest::FramesOfTurn(kTurn) < 2) return;
    if (!g_started) {
        g_started = true;
        if (!SetUp()) {
            g_run.done = true;
            return;
        }
        g_run.modelsOnAtTurn = ModelsOn(g_shrine);
        if (!g_run.modelsOnAtTurn)
            (void)Go_SetClientsActive(g_shrine, kGoClientsEnable, kModelType, true, kGoClientsEveryKind);
        Mat44 world;
        g_shrine->transform.GetWorldMatrix(&world);
        const float at[3] = {Mat44_Get(world, 3, 0), Mat44_Get(world, 3, 1), Mat44_Get(world, 3, 2)};
        g_run.regionValid = apptest::ShrineRingsRegion(at, g_run.region);
    }
    ++g_phaseFrames;
    switch (g_phase) {
    case kAskOpaque:
        Capture(kOpaque);
        g_phase = kWaitOpaque;
        return;
    case kWaitOpaque:
        if (CaptureDone()) g_phase = kStepping;
        return;
    case kStepping:
        if (g_step < kSteps) return StepTheMove();
        g_run.fadedAlpha = HalfToFloat(g_shrine->factors[0]);
        Capture(kFaded);
        g_phase = kWaitFaded;
        return;
    case kWaitFaded:
        if (!CaptureDone()) return;
        (void)Go_SetClientsActive(g_shrine, kGoClientsDisable, kModelType, true, kGoClientsEveryKind);
        g_phaseFrames = 0;
        g_phase = kModelsOff;
        return;
    case kModelsOff:
        if (g_phaseFrames < kFramesBeforeHiddenCapture) return;
        Capture(kHidden);
        g_phase = kWaitHidden;
        return;
    case kWaitHidden:
        if (!CaptureDone()) return;
        if (g_run.modelsOnAtTurn)
            (void)Go_SetClientsActive(g_shrine, kGoClientsEnable, kModelType, true, kGoClientsEveryKind);
        TearDown();
        g_run.done = true;
        g_phase = kEnded;
        return;
    case kEnded:
        return;
    }
}

// The spread of two pixels: their largest channel difference.
int Spread(const unsigned char* a, const unsigned char* b) {
    int spread = 0;
    for (int c = 0; c < 3; ++c) spread = std::max(spread, std::abs(int(a[c]) - int(b[c])));
    return spread;
}

void CountFade(const unsigned char* const pictures[kPictures], int width, int height, const float region[4],
               FadeCounts* counts) {
    const int x0 = int(region[0] * float(width)), x1 = int(region[1] * float(width));
    const int y0 = int(region[2] * float(height)), y1 = int(region[3] * float(height));
    double dot = 0.0, norm = 0.0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
            const unsigned char* opaque = pictures[kOpaque] + at;
            const unsigned char* faded = pictures[kFaded] + at;
            const unsigned char* hidden = pictures[kHidden] + at;
            // Only where the shrine stands out from what is behind it.
            if (Spread(opaque, hidden) < 48) continue;
            ++counts->shrinePixels;
            if (Spread(faded, opaque) <= 8) ++counts->opaquePixels;
            if (Spread(faded, hidden) <= 8) ++counts->hiddenPixels;
            for (int c = 0; c < 3; ++c) {
                const double d = double(opaque[c]) - double(hidden[c]);
                dot += (double(faded[c]) - double(hidden[c])) * d;
                norm += d * d;
            }
        }
    if (norm > 0.0) counts->alpha = float(dot / norm);
}

// The captures are read in the run's child: its save folder goes with it.
void Finish(apptest::SampleRecord& record) {
    record.Put("combatNodes.run", g_run);
    FadeCounts counts{};
    counts.alpha = -1.0f;
    unsigned char* pictures[kPictures] = {};
    bool same = true;
    for (int i = 0; i < kPictures; ++i) {
        int channels = 0;
        pictures[i] = stbi_load(g_paths[i], &counts.width[i], &counts.height[i], &channels, 4);
        same = same && pictures[i] != nullptr && counts.width[i] == counts.width[0] &&
               counts.height[i] == counts.height[0];
    }
    if (same && g_run.regionValid)
        CountFade(pictures, counts.width[0], counts.height[0], g_run.region, &counts);
    for (unsigned char* picture : pictures) stbi_image_free(picture);
    record.Put("combatNodes.fade", counts);
    record.PutText("combatNodes.faded path", g_paths[kFaded]);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "combat nodes", kTurn,
     [] {
         g_run = CombatRun{};
         g_phase = kAskOpaque;
         g_phaseFrames = 0;
         for (int i = 0; i < kPictures; ++i)
             std::snprintf(g_paths[i], sizeof g_paths[i], "%s/%s", apptest::QuietRunSaveDir(),
                           kPictureNames[i]);
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(CombatNodesBoot, TheGraphsFadeTimerAndMeterEventsPlayOnTheShrinesCreature) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    g_run = record.Get<CombatRun>("combatNodes.run");
    ASSERT_TRUE(g_run.done) << "the start level never came up";
    ASSERT_TRUE(g_run.typesRegistered) << "the start-up registers the three types";
    ASSERT_TRUE(g_run.graphFound && g_run.shrineFound);
    ASSERT_EQ(g_run.events, 3);
    ASSERT_EQ(g_run.stepCount, kSteps);
    EXPECT_FLOAT_EQ(g_run.alphaBefore, 1.0f);

    const float kOn = HalfToFloat(12902), kOff = HalfToFloat(14541); // the window's halves
    float lastAlpha = 2.0f;
    int firstTrigger = -1;
    for (int i = 1; i < kSteps; ++i) {
        const Step& s = g_run.steps[i];
        const float executedAt = g_run.steps[i - 1].time; // the clock the frame between ran at
        SCOPED_TRACE(testing::Message() << "step " << i << " (clock " << executedAt << ")");
        // The fade from the current alpha 1 down to 0.3 along 0.2..0.6 (the line unclamped while the
        // node lives: it ends in the step after the clock passed the window), then held.
        const bool alive = executedAt >= kOn && executedAt - kStep <= kOff;
        if (executedAt < kOn) {
            EXPECT_FLOAT_EQ(s.shownAlpha, 1.0f);
        } else if (alive) {
            const float expected = 1.0f + (executedAt - kOn) / (kOff - kOn) * (0.3f - 1.0f);
            EXPECT_NEAR(s.shownAlpha, expected, 4e-3f) << "a truncated half";
            if (executedAt <= kOff) EXPECT_LT(s.shownAlpha, lastAlpha + 1e-6f) << "falling";
        } else {
            EXPECT_NEAR(s.shownAlpha, 0.3f, 2e-3f) << "held at the end alpha";
        }
        lastAlpha = s.shownAlpha;
        if (s.trigger && firstTrigger < 0) firstTrigger = i;
        if (firstTrigger >= 0) EXPECT_TRUE(s.trigger) << "the timer keeps the bit set";
        // Health: 10 lower from the frame after its window (0.1..0.3) opened.
        if (executedAt >= 0.1f + kStep) EXPECT_FLOAT_EQ(s.health, 90.0f);
        if (executedAt < 0.1f - 1e-4f) EXPECT_FLOAT_EQ(s.health, 100.0f);
    }
    ASSERT_GE(firstTrigger, 0) << "the timer raised the custom trigger";
    // Counted one step a frame from the first frame: raised by the frame whose count reached 0.25 s.
    EXPECT_GT(g_run.steps[firstTrigger - 1].time, 0.25f);
    EXPECT_LE(g_run.steps[firstTrigger - 1].time, 0.25f + 2 * kStep + 1e-4f);
    EXPECT_NEAR(g_run.alphaAfter, 0.3f, 2e-3f);
    EXPECT_FLOAT_EQ(g_run.healthAfter, 90.0f);
    EXPECT_EQ(g_run.activeAtEnd, 0) << "every node left the creature's list";
}

// The shrine's pixels in this view are its static ring set's (its own model lies past the models'
// screen-size limit from the overview camera): the set takes its client's fade.
TEST(CombatNodesBoot, ThePresentAfterTheWindowShowsTheShrineScreenedToItsEndAlpha) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    const CombatRun run = record.Get<CombatRun>("combatNodes.run");
    ASSERT_TRUE(run.done && run.shrineFound);
    ASSERT_TRUE(run.regionValid) << "no game camera view when the shrine's region was taken";
    ASSERT_TRUE(run.captured[kOpaque] && run.captured[kFaded] && run.captured[kHidden]);
    EXPECT_NEAR(run.fadedAlpha, kEndAlpha, 2e-3f);
    const FadeCounts counts = record.Get<FadeCounts>("combatNodes.fade");
    for (int i = 0; i < kPictures; ++i) {
        ASSERT_GT(counts.width[i], 0) << kPictureNames[i] << " was not written";
        EXPECT_EQ(counts.width[i], counts.width[0]);
        EXPECT_EQ(counts.height[i], counts.height[0]);
    }
    // The run's small frame shows some 60 of the shrine's pixels.
    ASSERT_GT(counts.shrinePixels, 30u) << "the shrine does not stand out in its region";
    // A faded part covers its share of the pixels: each shrine pixel shows the shrine or what is
    // behind it, about 0.3 of them the shrine, and the region as a whole lies 0.3 of the way.
    const float shown = float(counts.opaquePixels) / float(counts.shrinePixels);
    const float behind = float(counts.hiddenPixels) / float(counts.shrinePixels);
    EXPECT_GT(shown + behind, 0.8f) << record.Text("combatNodes.faded path");
    EXPECT_NEAR(shown, kEndAlpha, 0.12f) << "of " << counts.shrinePixels << " shrine pixels";
    EXPECT_NEAR(counts.alpha, kEndAlpha, 0.1f) << record.Text("combatNodes.faded path");
}

} // namespace
} // namespace combat_nodes_boot
