// The aim and choice driver nodes in the running game (the shared run "level",
// app/tests/sample_run.h): the sentinel is given a move target 45 degrees to the left of its aim
// frame (the level's newest free "goProp", moved there for the turn and put back), and the level's
// "AIM_SampleLeftRight" block (-60 to 60 degrees into "AimLR") runs as a node of the sentinel
// through the script server: the driver of the sentinel's animation client moves 1 - 0.9^n of
// the way to the mapped -0.75 after n 60 Hz frames. Then the level's "CHD_SampleChoice" block
// (three entries, recovery 2 s) starts three times within a second: no value twice in a row.
#include "anim/anm_client.h"
#include "anim/anm_named_driver.h"
#include "app/boot/boot_packages.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/typed_handle.h"
#include "script/aim_nodes/aim_creature.h"
#include "script/aim_nodes/aim_nodes.h"
#include "script/script_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <cstdio>

namespace aim_nodes_boot {
namespace {

constexpr int kTurn = 69;
constexpr int kAimFrames = 20;
constexpr int kChoiceStarts = 3;
constexpr int kFramesBetweenStarts = 20;

struct AimRun {
    bool done;
    bool found;     // both blocks, the sentinel, a free prop
    bool client;    // the sentinel's animation client has its named drivers
    bool aimSystem; // and its animation system (else the node keeps the aim values itself)
    bool made;      // the aim node
    float angle;    // the mapped angle of the target at the start
    float geometry[21]; // the aim frame's rows, the placed point, the resolved target, the prop's root
    int frames;
    float driver[kAimFrames]; // "AimLR" after each frame
    float dt[kAimFrames];
    bool released; // the script hold given back at the end
    int starts;
    float choices[kChoiceStarts];
};
AimRun g_run{};

goSoldier* g_sentinel = nullptr;
goGameObject* g_prop = nullptr;
Mat44 g_propLocal = Mat44_Identity();
uint64_t g_savedTarget = 0;
TypedHandle g_handle = 0;
goScript* g_aim = nullptr;
ScriptMove g_move{};
const ActionScript* g_aimBlock = nullptr;
const ActionScript* g_choiceBlock = nullptr;
int g_frame = 0;

anmNamedDriverTable* Drivers() {
    anmClient* client = g_sentinel != nullptr ? anmClient_OfObject(g_sentinel->gameObject) : nullptr;
    return client != nullptr ? client->drivers : nullptr;
}

goScript* StartNode(const ActionScript* block) {
    ScriptNodeParams params;
    params.objectId = GameObjectId_Of(g_sentinel->gameObject);
    params.move = &g_move;
    params.definition = block;
    params.typeHash = ActionScript_ScriptName(block);
    return ms::script::Create(params, nullptr);
}

void KeepTheTarget() {
    if (g_sentinel != nullptr && g_sentinel->moveSystem != nullptr) g_sentinel->moveSystem->target.handle = g_handle;
}

void Finish() {
    if (g_aim != nullptr) ScriptNode_Deactivate(g_aim, kScriptNodeDestroyNow);
    g_aim = nullptr;
    if (anmNamedDriverTable* drivers = Drivers())
        if (anmNamedDriver* d = drivers->Peek(StringHash64NoCase("AimLR")))
            g_run.released = (d->holds & kAnmDriverSetterHold) == 0;
    if (g_sentinel != nullptr && g_sentinel->moveSystem != nullptr)
        g_sentinel->moveSystem->target.handle = g_savedTarget;
    if (g_prop != nullptr) {
        g_prop->transform.local = g_propLocal;
        TransformGeneration_Advance();
        g_prop->transform.node.MarkChanged();
    }
    if (g_handle != 0) TypedHandle_Release(g_handle);
    g_handle = 0;
    g_run.done = true;
}

// The free prop placed so that its aim point (its root + (0, 1, 0)) lies 45 degrees to the left
// of the sentinel's aim frame, 4 m ahead.
bool PlaceTheTarget() {
    const Mat44 frame = AimCreature().aimFrame(g_sentinel, 0);
    const Vec4 point = Mat44_Transform(Vec4_Set(-4.0f, 0.0f, -4.0f, 1.0f), frame);
    g_propLocal = g_prop->transform.local;
    // The model root sits at the skeleton's root offset from the object: placed twice, the
    // second time by what the first missed.
    const Vec4 wanted = Vec4_Set(Vec4_GetX(point), Vec4_GetY(point) - 1.0f, Vec4_GetZ(point), 1.0f);
    Mat44 placed = Mat44_Identity();
    placed.r[3] = wanted;
    for (int pass = 0; pass < 2; ++pass) {
        g_prop->SetWorldMatrix(placed);
        TransformGeneration_Advance();
        g_prop->transform.node.MarkChanged();
        Mat44 model;
        g_prop->GetModelWorldMatrix(&model, true);
        placed.r[3] = Vec4_Add(placed.r[3], Vec4_Sub(wanted, model.r[3]));
        placed.r[3] = Vec4_Set(Vec4_GetX(placed.r[3]), Vec4_GetY(placed.r[3]), Vec4_GetZ(placed.r[3]), 1.0f);
    }
    GameObject_MakeTypedHandle(&g_handle, g_prop);
    g_savedTarget = g_sentinel->moveSystem->target.handle;
    KeepTheTarget();
    Vec4 target;
    if (!AimCreature().aimTarget(g_sentinel, false, &target)) return false;
    g_run.angle = AimAngle_Compute(frame, target, true, -60.0f * kAimRadiansPerDegree, 60.0f * kAimRadiansPerDegree);
    Mat44 model;
    g_prop->GetModelWorldMatrix(&model, true);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) g_run.geometry[r * 3 + k] = Vec4_GetLane(frame.r[r], k);
    for (int k = 0; k < 3; ++k) {
        g_run.geometry[12 + k] = Vec4_GetLane(point, k);
        g_run.geometry[15 + k] = Vec4_GetLane(target, k);
        g_run.geometry[18 + k] = Vec4_GetLane(model.r[3], k);
    }
    return true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done) return;
    KeepTheTarget(); // the sentinel's own brain may pick another target between the steps
    if (!apptest::AtTheLevelsFrame(list, step)) return;
    const int frame = g_frame++;
    if (frame == 0) {
        wadContext* level = apptest::SampleLevel();
        g_aimBlock = level != nullptr ? static_cast<const ActionScript*>(BootPackages_FindAsset(
                                            level, "AIM_SampleLeftRight", 948, sizeof(ActionAimLeftRight)))
                                      : nullptr;
        g_choiceBlock = level != nullptr ? static_cast<const ActionScript*>(
                                               BootPackages_FindAsset(level, "CHD_SampleChoice", 461, 56))
                                         : nullptr;
        g_sentinel = apptest::LevelSentinel();
        g_prop = level != nullptr ? apptest::SampleFreeProp(level) : nullptr;
        g_run.found = g_aimBlock != nullptr && g_choiceBlock != nullptr && g_sentinel != nullptr &&
                      g_sentinel->moveSystem != nullptr && g_prop != nullptr;
        if (!g_run.found) return Finish();
        g_run.client = Drivers() != nullptr;
        g_run.aimSystem = g_sentinel->animSystem != nullptr;
        if (!g_run.client || !PlaceTheTarget()) return Finish();
        g_move.system = g_sentinel->moveSystem;
        g_aim = StartNode(g_aimBlock);
        g_run.made = g_aim != nullptr;
        if (!g_run.made) return Finish();
        return;
    }
    if (g_aim != nullptr && g_run.frames < kAimFrames) {
        const anmNamedDriver* d = Drivers()->Peek(StringHash64NoCase("AimLR"));
        g_run.driver[g_run.frames] = d != nullptr ? d->value[0] : 99.0f;
        g_run.dt[g_run.frames] = AimCreature().timeStep(g_sentinel);
        if (++g_run.frames == kAimFrames) {
            ScriptNode_Deactivate(g_aim, kScriptNodeDestroyNow);
            g_aim = nullptr;
            if (anmNamedDriver* held = Drivers()->Peek(StringHash64NoCase("AimLR")))
                g_run.released = (held->holds & kAnmDriverSetterHold) == 0;
        }
        return;
    }
    const int since = frame - kAimFrames - 1;
    if (since >= 0 && since % kFramesBetweenStarts == 0 && g_run.starts < kChoiceStarts) {
        if (goScript* node = StartNode(g_choiceBlock)) {
            const anmNamedDriver* d = Drivers()->Peek(StringHash64NoCase("AimChoice"));
            g_run.choices[g_run.starts] = d != nullptr ? d->value[0] : -1.0f;
            // Its Stop gives the hold back; the recorded choice stays on the driver.
            ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        }
        if (++g_run.starts == kChoiceStarts) Finish();
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "aim nodes", kTurn, [] { g_run = AimRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("aimnodes.run", g_run); }});

TEST(AimNodesBoot, TheSentinelsAimDriverFollowsItsTargetAndChoicesNeverRepeat) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const AimRun run = record.Get<AimRun>("aimnodes.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "both blocks in the level's package, the sentinel and a free prop";
    ASSERT_TRUE(run.client) << "the sentinel's animation client holds named drivers";
    ASSERT_TRUE(run.made) << "\"SCR_AimLeftRight\" is registered and made on the sentinel";
    std::string geometry;
    for (float g : run.geometry) geometry += std::to_string(g) + " ";
    EXPECT_NEAR(run.angle, -0.75f, 1e-3f) << "45 degrees left of -60..60; frame, point, target, root: " << geometry;

    // Each 60 Hz Execute moves the value a tenth of the remaining way: after n of them it stands
    // at 1 - 0.9^n of the mapped value, n one more each frame.
    float previous = 0.0f;
    for (int i = 0; i < run.frames; ++i) {
        EXPECT_NEAR(run.dt[i], 1.0f / 60.0f, 1e-4f) << "a 60 Hz frame";
        const float n = std::log(1.0f - run.driver[i] / run.angle) / std::log(0.9f);
        EXPECT_NEAR(n, std::round(n), 0.05f) << "frame " << i << ": " << run.driver[i];
        if (i == 0)
            EXPECT_GE(std::round(n), 1.0f) << "it has executed";
        else
            EXPECT_NEAR(n - previous, 1.0f, 0.05f) << "frame " << i;
        previous = n;
    }
    EXPECT_NEAR(run.driver[run.frames - 1], run.angle * (1.0f - std::pow(0.9f, std::round(previous))), 1e-3f);
    EXPECT_TRUE(run.released) << "Stop gives the script hold back";

    ASSERT_EQ(run.starts, kChoiceStarts);
    for (int i = 0; i < kChoiceStarts; ++i) {
        EXPECT_TRUE(run.choices[i] == 10.0f || run.choices[i] == 20.0f || run.choices[i] == 30.0f) << run.choices[i];
        if (i > 0) EXPECT_NE(run.choices[i], run.choices[i - 1]) << "start " << i;
    }
}

} // namespace
} // namespace aim_nodes_boot
