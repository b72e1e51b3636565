// The level graph's rumble and combat-move report in the running sample (the shared run "level",
// app/tests/sample_run.h). "MOV_SampleScriptGraph" holds "SCR_Rumble" (the small motor, amplitude
// 0.8, no forced duration, a fade-out of 0.5 s, window 0.1 to 0.6) and "SCR_ReportCombatMove"
// (move type 1, window 0.1 to 0.3). The part plugs in the first controller (an XInput pad, nudged
// once so that the pad list takes it as the players' pad), then plays both events once on a
// creature made for "GO_Shrine" over a stand-in move clock of 1 s, as the graph's other parts do.
// With the camera blender running, the game's rumble frame step drives XInput's left motor: it
// rises while the node runs and falls to 0 over the node's 0.5 s tail once the window ends. The
// report's kind-10 record reaches the encounter executor in the frame after its post (the part
// watches the executor and passes each record on). The pad stays plugged in, at rest.
#include "app/flow/game_flow.h"
#include "app/frame/frame_update.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "app/tests/shrine_stand_in.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/camera_blender.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/encounter/encounter_queue.h"
#include "script/script_node.h"
#include "script/script_registry.h"
#include "shim/xinput/xinput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace rumble_report_boot {
namespace {

constexpr int kTurn = 118;
constexpr uint32_t kFramesOfTheTurn = 900;
// The XInput back end looks for one empty slot a second of real time, in turn.
constexpr uint32_t kMostFramesForThePad = 150;
constexpr double kMostSecondsForThePad = 6.0;
constexpr int kSteps = 30;           // the clock moves 1/30 s a frame: 1 s
constexpr int kMostTailFrames = 120; // after the move: the tail has ended long before
constexpr int kMostSamples = kSteps + kMostTailFrames + 2;

struct Sample {
    float from, to;       // the move-time range of the step (the tail: -1)
    bool rumbleListed;    // the rumble node was in the move's list through this frame's script update
    bool blenderRunning;  // the camera blender ran in this frame
    uint16_t left, right; // XInput's motors as this frame's rumble step left them
    float tailTime;       // game time of the frames since the rumble node ended (0 before)
};

struct RumbleReportRun {
    bool done, released;
    bool graphFound, shrineFound, typesRegistered, rumbleFound, reportFound;
    bool padTaken; // the XInput pad is the players' pad
    // The pause menu before and after the part: none came of it.
    bool pausedBefore, pausedAfter;
    bool watched; // an encounter executor was installed to pass records on to
    int samples;
    Sample sample[kMostSamples];
    uint32_t postFrame;     // the frame the report node started in (0: never)
    int executed;           // kind-10 records of the shrine's creature the executor got
    uint32_t executedFrame; // the frame of the first
    uint8_t executedMoveType;
};
RumbleReportRun g_run{};

struct Tag;
using StandIn = ShrineStandIn<Tag>;

enum class Phase { kStart, kPad, kPlay, kTail, kRelease, kSettle, kDone };
Phase g_phase = Phase::kStart;
uint32_t g_frames = 0;
std::chrono::steady_clock::time_point g_padPluggedAt;
const ActionContainer* g_graph = nullptr;
const ActionScript* g_rumble = nullptr;
const ActionScript* g_report = nullptr;
ScriptMove g_move{};
ScriptNodeList g_list{};
goScript* g_rumbleNode = nullptr;
bool g_rumbleSpawned = false, g_reportSpawned = false;
int g_step = 0;
bool g_rumbleGone = false;
float g_tailTime = 0.0f;
EncounterExecutor g_passOn = nullptr;
void* g_passOnUser = nullptr;

void Watch(const EncounterMessage& message, void* user) {
    (void)user;
    if (message.kind == kEncounterCombatMove && StandIn::creature != nullptr) {
        const auto* payload = EncounterMessage_As<EncounterCombatMovePayload>(&message);
        if (payload->creature == StandIn::creature->objectId) {
            if (g_run.executed++ == 0) g_run.executedFrame = Frame_Number();
            g_run.executedMoveType = payload->moveType;
        }
    }
    if (g_passOn != nullptr) g_passOn(message, g_passOnUser);
}

const ActionScript* EventOfType(const char* type) {
    for (uint32_t i = 0; i < g_graph->ActionCount; ++i) {
        const auto* event = reinterpret_cast<const ActionScript*>(g_graph->ActionList[i]);
        if (event->Type == kTScript && event->ScriptName == StringHash64NoCase(type)) return event;
    }
    return nullptr;
}

bool SetUpTheCreature() {
    g_graph = apptest::SampleScriptGraph();
    g_run.graphFound = g_graph != nullptr && g_graph->Type == kTContainer;
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.shrineFound = shrine != nullptr;
    g_run.typesRegistered = ScriptNodeType_Find(StringHash64NoCase("SCR_Rumble")) != nullptr &&
                            ScriptNodeType_Find(StringHash64NoCase("SCR_ReportCombatMove")) != nullptr;
    StandIn::context = ScriptNodes_ContextOfPackage(WadStream_PermContext());
    if (!g_run.graphFound || shrine == nullptr || StandIn::context == nullptr) return false;
    g_rumble = EventOfType("SCR_Rumble");
    g_report = EventOfType("SCR_ReportCombatMove");
    g_run.rumbleFound = g_rumble != nullptr;
    g_run.reportFound = g_report != nullptr;
    if (g_rumble == nullptr || g_report == nullptr) return false;
    StandIn::creature = new ShrineCreature;
    StandIn::creature->objectId = GameObjectId_Of(shrine);
    StandIn::engine = ScriptCreatures();
    const ScriptCreatureAccess access = StandIn::Access();
    ScriptCreatures_Install(&access);
    StandIn::AnswerPlay();
    g_move.system = &StandIn::creature->system;
    g_move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    PtrList_Init(&g_list);
    g_passOn = EncounterMessages_Executor(&g_passOnUser);
    EncounterMessages_SetExecutor(&Watch, nullptr);
    g_run.watched = true;
    return true;
}

void TearDownTheCreature() {
    if (g_run.watched) EncounterMessages_SetExecutor(g_passOn, g_passOnUser);
    if (StandIn::creature == nullptr) return;
    ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDestroyNow);
    StandIn::PutBackPlay();
    ScriptCreatures_Install(&StandIn::engine);
    delete StandIn::creature; // the move system frees what its active list still holds
    StandIn::creature = nullptr;
}

void Plug(int16_t rightX) {
    xinput::XINPUT_GAMEPAD pad{};
    pad.sThumbRX = rightX;
    xinput::Device_SetGamepad(0, pad);
}

// The pad stays plugged in, at rest: a current back end left without a pad is the pause
// manager's "no pad" interrupt, which would open the pause menu for the turns after this one.
void Rest() {
    Plug(0);
}

bool PadTaken() {
    const PadInputState* player = PadInput_Player(0);
    HwPad* current = Pads_CurrentPad();
    return player != nullptr && player->connected != 0 && player->padIndex == 0 && current != nullptr &&
           current == Pads_LastActivePad() && !current->IsKeyboardAndMouse();
}

void Record(float from, float to) {
    if (g_run.samples >= kMostSamples) return;
    Sample& s = g_run.sample[g_run.samples++];
    s.from = from;
    s.to = to;
    if (g_rumbleGone) g_tailTime += FrameClock_TimeGroupStep(0);
    s.rumbleListed = g_rumbleNode != nullptr;
    const camera::Blender* blender = camera::Blender_Get();
    s.blenderRunning = blender != nullptr && blender->IsRunning();
    xinput::XINPUT_VIBRATION vibration{};
    (void)xinput::Device_GetVibration(0, &vibration);
    s.left = vibration.wLeftMotorSpeed;
    s.right = vibration.wRightMotorSpeed;
    s.tailTime = g_tailTime;
}

// One step of the stand-in move: the frame's motors recorded (this frame's nodes raised them),
// then the clock moves on, the nodes whose window it left end and the events it reached start.
void StepTheMove() {
    const float from = float(g_step) / kSteps, to = float(g_step + 1) / kSteps;
    Record(from, to);
    g_move.clock.time = to;
    ScriptNodeList_DeactivateOutsideWindow(&g_list, from, to);
    if (g_rumbleNode != nullptr && PtrList_Find(&g_list, g_rumbleNode) == nullptr) {
        g_rumbleNode = nullptr; // its window ended: its tail runs from the next frame's rumble step
        g_rumbleGone = true;
    }
    if (!g_rumbleSpawned &&
        ScriptNode_WindowMeets(from, to, ActionScript_On(g_rumble), ActionScript_Off(g_rumble))) {
        g_rumbleSpawned = true;
        g_rumbleNode = ScriptNodeList_Spawn(&g_list, &g_move, g_rumble->ScriptName, g_rumble, g_graph);
    }
    if (!g_reportSpawned &&
        ScriptNode_WindowMeets(from, to, ActionScript_On(g_report), ActionScript_Off(g_report))) {
        g_reportSpawned = true;
        if (ScriptNodeList_Spawn(&g_list, &g_move, g_report->ScriptName, g_report, g_graph) != nullptr)
            g_run.postFrame = Frame_Number();
    }
    if (++g_step == kSteps) {
        ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDeactivateOnly);
        g_rumbleGone = g_rumbleGone || g_rumbleNode != nullptr;
        g_rumbleNode = nullptr;
    }
}

void Observe(const char* list, const char* step) {
    if (g_phase == Phase::kDone || std::strcmp(list, "frame") != 0 ||
        std::strcmp(step, "NavQuestsAnimTicks") != 0 || apptest::WaitingForTheLevel())
        return;
    ++g_frames;
    switch (g_phase) {
    case Phase::kStart:
        g_run.pausedBefore = GameFlow_State().inPauseMenu != 0;
        Plug(4000); // a nudge of the right stick is input: the pad list takes the pad
        g_padPluggedAt = std::chrono::steady_clock::now();
        g_frames = 0;
        g_phase = Phase::kPad;
        break;
    case Phase::kPad:
        if (PadTaken()) {
            g_run.padTaken = true;
            Plug(0);
            g_phase = SetUpTheCreature() ? Phase::kPlay : Phase::kRelease;
        } else if (g_frames >= kMostFramesForThePad &&
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - g_padPluggedAt).count() >
                       kMostSecondsForThePad) {
            g_phase = Phase::kRelease;
        }
        break;
    case Phase::kPlay:
        StepTheMove();
        if (g_step == kSteps) {
            g_frames = 0;
            g_phase = Phase::kTail;
        }
        break;
    case Phase::kTail: {
        Record(-1.0f, -1.0f);
        const Sample& last = g_run.sample[g_run.samples - 1];
        if ((last.left == 0 && g_tailTime > 0.6f) || int(g_frames) >= kMostTailFrames)
            g_phase = Phase::kRelease;
        break;
    }
    case Phase::kRelease:
        TearDownTheCreature();
        Rest();
        g_run.released = true;
        g_frames = 0;
        g_phase = Phase::kSettle;
        break;
    case Phase::kSettle:
        // A pause would come of it within a frame or two.
        if (g_frames >= 3) {
            g_run.pausedAfter = GameFlow_State().inPauseMenu != 0;
            g_phase = Phase::kDone;
        }
        break;
    case Phase::kDone:
        break;
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "rumble and report", kTurn,
     [] {
         g_run = RumbleReportRun{};
         g_phase = Phase::kStart;
     },
     &Observe, [] { return g_phase == Phase::kDone || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (g_phase != Phase::kDone) {
             TearDownTheCreature();
             Rest();
         }
         g_run.done = g_phase == Phase::kDone;
         record.Put("rumbleReport.run", g_run);
     }});

TEST(RumbleReportBoot, TheGraphsRumbleDrivesTheLeftMotorAndItsReportRunsTheNextFrame) {
    WYRM_SAMPLE_RUN(record, "level");
    const RumbleReportRun run = record.Get<RumbleReportRun>("rumbleReport.run");
    ASSERT_TRUE(run.done) << "the part's turn came and it finished";
    EXPECT_TRUE(run.released);
    EXPECT_FALSE(run.pausedAfter && !run.pausedBefore) << "the part opened no pause menu";
    ASSERT_TRUE(run.padTaken) << "the XInput pad plugged in became the players' pad";
    ASSERT_TRUE(run.typesRegistered);
    ASSERT_TRUE(run.graphFound && run.shrineFound);
    ASSERT_TRUE(run.rumbleFound && run.reportFound) << "MOV_SampleScriptGraph's two events";
    ASSERT_GT(run.samples, kSteps);

    // 0.8 of the full level, as XInput gets it: 204 x 256.
    constexpr uint16_t kFull = 204 * 256;
    int running = 0, rose = 0, first = -1;
    for (int i = 0; i < kSteps; ++i) {
        const Sample& s = run.sample[i];
        SCOPED_TRACE(testing::Message() << "step " << i << " (" << s.from << ".." << s.to << ")");
        EXPECT_TRUE(s.blenderRunning);
        EXPECT_EQ(s.right, 0) << "the small motor only";
        if (s.rumbleListed) {
            ++running;
            if (s.left == kFull) ++rose;
        } else if (running == 0) {
            EXPECT_EQ(s.left, 0) << "nothing before the window";
        } else if (first < 0) {
            first = i;
        }
    }
    EXPECT_GE(running, 14) << "the window 0.1 to 0.6 of a 1 s clock";
    EXPECT_EQ(rose, running) << "the left motor at 0.8 while the node runs";

    // The tail: from the first frame after the node ended, non-increasing, 0 once its 0.5 s ran out.
    ASSERT_GT(first, 0) << "the node ended";
    float zeroAt = -1.0f;
    for (int i = first; i < run.samples; ++i) {
        const Sample& s = run.sample[i];
        SCOPED_TRACE(testing::Message() << "sample " << i << " tail time " << s.tailTime);
        EXPECT_LE(s.left, run.sample[i - 1].left) << "the tail only falls";
        EXPECT_EQ(s.right, 0);
        if (s.left == 0 && zeroAt < 0.0f) zeroAt = s.tailTime;
    }
    EXPECT_GT(run.sample[first].left, 0) << "the tail starts where the node left off";
    ASSERT_GE(zeroAt, 0.0f) << "the left motor came back to 0";
    EXPECT_NEAR(zeroAt, 0.5f, 0.05f) << "over the 0.5 s fade";

    // The report: posted as its node started, executed once, in the next frame.
    ASSERT_NE(run.postFrame, 0u) << "the report node started";
    EXPECT_EQ(run.executed, 1);
    EXPECT_EQ(run.executedFrame, run.postFrame + 1);
    EXPECT_EQ(run.executedMoveType, 1);
}

} // namespace
} // namespace rumble_report_boot
