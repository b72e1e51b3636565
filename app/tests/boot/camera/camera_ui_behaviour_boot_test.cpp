// The UI behaviour test in the running sample (the shared run "level", app/tests/sample_run.h).
// The sample has no blender client "FSE_UI_BEHAVIOUR"; the part gives the permanent scope one (a
// UI behaviour record without an animation) and lets the UI camera follow the game camera's
// primary camera. Every camera frame then blends that client into the UI blender ("test" on top,
// one state kept), and the UI camera stands where its source stands with its lens (no offsets
// without a behaviour object). Once the client is gone the UI blender mixes nothing. Everything
// is undone at the end.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameplay/camera/camera_behaviour.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "resources/name_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace camera_ui_behaviour_boot {
namespace {

constexpr int kTurn = 81;
constexpr uint32_t kFramesWithClient = 10;
constexpr uint32_t kFramesWithout = 3;

struct UiBehaviourRun {
    bool done;
    bool ready;      // the UI blender, the UI camera client and a primary camera
    bool registered; // the client entered the permanent scope
    uint32_t frames; // camera frames watched with the client
    uint32_t framesMixed;
    uint32_t framesOnTop; // "test" the top entry
    int32_t mostStates;
    float farthest;     // the UI camera from its source's position
    float widestLens;   // its angle of view from the source's
    bool mixedAfterAll; // a frame without the client still mixed something
    char topAfter[8];
};
UiBehaviourRun g_run{};
bool g_finished = false;
uint32_t g_step = 0;
uint32_t g_lastEvaluations = 0;
camera::BehaviourInput g_record;

void Finish() {
    camera::PopUICamera();
    if (g_run.registered) (void)NameRegistry_GetPermanent()->Remove("FSE_UI_BEHAVIOUR");
    g_finished = true;
}

void Observe(const char* list, const char* step) {
    if (g_finished || !apptest::AtTheLevelsFrame(list, step)) return;
    camera::BehaviourBlender* ui = camera::UIBehaviourBlender();
    const camera::Blender* blender = camera::Blender_Get();
    camera::Client* source = blender != nullptr ? blender->PrimaryCamera() : nullptr;
    camera::Client* uiCamera = camera::UICameraClient();
    if (g_step == 0) {
        g_run.ready = ui != nullptr && uiCamera != nullptr && source != nullptr &&
                      NameRegistry_GetPermanent() != nullptr;
        if (!g_run.ready) {
            g_finished = true;
            return;
        }
        g_record = camera::BehaviourInput();
        g_record.Type = camera::kUIBehaviourChannel;
        g_record.ViewMask = 2;
        g_record.Priority = 3;
        g_run.registered = NameRegistry_GetPermanent()->Add("FSE_UI_BEHAVIOUR", &g_record);
        camera::PushUICamera(source);
        g_lastEvaluations = ui->evaluations;
        ++g_step;
        return;
    }
    if (ui == nullptr || uiCamera == nullptr || camera::UICameraSource() == nullptr) {
        Finish();
        return;
    }
    if (g_step <= kFramesWithClient) {
        ++g_run.frames;
        if (ui->evaluations != g_lastEvaluations) ++g_run.framesMixed;
        if (std::strcmp(ui->topName, "test") == 0) ++g_run.framesOnTop;
        if (ui->StateCount() > g_run.mostStates) g_run.mostStates = ui->StateCount();
        Mat44 at;
        camera::UICameraSource()->transform.GetWorldMatrix(&at);
        const Vec4 d = Vec4_Sub(uiCamera->transform.local.r[3], at.r[3]);
        g_run.farthest = std::fmax(g_run.farthest, Vec4_GetX(Vec4_Length3(d)));
        g_run.widestLens =
            std::fmax(g_run.widestLens, std::fabs(uiCamera->GetFov() - camera::UICameraSource()->GetFov()));
        if (g_step == kFramesWithClient && g_run.registered)
            g_run.registered = !NameRegistry_GetPermanent()->Remove("FSE_UI_BEHAVIOUR");
    } else {
        // The frame the client went may still have mixed it; the next ones may not.
        if (g_step > kFramesWithClient + 1 && ui->evaluations != g_lastEvaluations)
            g_run.mixedAfterAll = true;
        std::strncpy(g_run.topAfter, ui->topName, sizeof g_run.topAfter - 1);
        if (g_step == kFramesWithClient + kFramesWithout) Finish();
    }
    g_lastEvaluations = ui->evaluations;
    ++g_step;
}

const bool kJoined = apptest::JoinSampleRun({"level", "camera UI behaviour", kTurn,
                                             [] {
                                                 g_run = UiBehaviourRun{};
                                                 g_finished = false;
                                                 g_step = 0;
                                             },
                                             &Observe, [] { return g_finished; },
                                             [](apptest::SampleRecord& record) {
                                                 g_run.done = g_finished;
                                                 record.Put("uibehaviour.run", g_run);
                                             }});

TEST(CameraUIBehaviourBoot, TheUIBehaviourClientBlendsEveryFrameAndTheUICameraFollowsItsSource) {
    WYRM_SAMPLE_RUN(record, "level");
    const UiBehaviourRun run = record.Get<UiBehaviourRun>("uibehaviour.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.ready) << "the UI blender, the UI camera and the game camera's primary camera";
    ASSERT_EQ(run.frames, kFramesWithClient);
    EXPECT_EQ(run.framesMixed, run.frames) << "the UI blender mixed every camera frame";
    EXPECT_EQ(run.framesOnTop, run.frames) << "with the client's \"test\" blend on top";
    EXPECT_EQ(run.mostStates, 1) << "one state for the client, frame after frame";
    EXPECT_LT(run.farthest, 1e-3f) << "no offsets: the UI camera stands at its source";
    EXPECT_LT(run.widestLens, 1e-2f) << "with its source's lens";
    EXPECT_FALSE(run.registered) << "the client left the scope";
    EXPECT_FALSE(run.mixedAfterAll) << "without the client nothing is blended";
    EXPECT_STREQ(run.topAfter, "");
}

} // namespace
} // namespace camera_ui_behaviour_boot
