// The material-effect jobs on the scheduler at 1, 2, 4 and 8 workers: the collision job files
// its requests from a worker while the main thread files its own and refreshes active effects,
// the audio filter's job updates its lists while the main thread leaves them alone, and
// mfx_Update waits for both before it resolves (ThreadSanitizer sees no race).
#include "core/threads/tests/job_test_support.h"
#include "framework/schema/schema_types.h"
#include "render/fx/mfx/audio_filter.h"
#include "render/fx/mfx/fx_action_defaults.h"
#include "render/fx/mfx/mfx_collision.h"
#include "render/fx/mfx/mfx_requests.h"
#include "resources/wad_data_view.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

struct Block {
    dc::tMFXSwitch root{};
    dc::tFXAction action{};
    dc::tFXAction* actions[1] = {};
    dc::tMFXGlobal global{};
    dc::tMFXAudioFilteringParameters rows[1]{};
    WadDataView View() const {
        return {reinterpret_cast<const uint8_t*>(this), reinterpret_cast<const uint8_t*>(this + 1)};
    }
};

std::atomic<int> g_results{0};

class MaterialEffectJobs : public testing::TestWithParam<int> {};

TEST_P(MaterialEffectJobs, RequestsAndTriggersAroundTheJobs) {
    testsupport::StartSmallMemory();
    static const bool frames = FrameRegion_Init(1u << 20); // the jobs' records
    ASSERT_TRUE(frames);
    jobtest::ScopedScheduler scheduler(GetParam());
    ASSERT_TRUE(scheduler.started());
    Block block;
    block.action.ActType = kActSoundEvent;
    block.action.InheritanceType = 1;
    block.actions[0] = &block.action;
    block.root.Payload.Action.Set(block.actions, 1);
    block.rows[0].MFXSwitch = 30;
    block.rows[0].PerJointCooldown.Set(0.1f);
    block.global.MFXAudioFilteringParameters.Set(block.rows, 1);
    AudioFilter_LoadTable(&block.global, block.View());
    AudioFilter_SetResolver([](uint64_t object) { return object != 0; });
    MfxHooks hooks;
    hooks.execute = [](const MfxResult&, const mfxRequest&, MfxPlacement*) { ++g_results; };
    mfx_SetHooks(&hooks);
    mfx_SetTables(&block.global, block.View(), &block.root, block.View());
    mfx_SetFrame(1.0f / 30, false);
    mfx_Reset();
    mfx_CollisionReset();
    g_results = 0;

    MfxManifoldPoint point{};
    point.position = Vec4_Set(0, 0, 0, 1);
    point.normal = Vec4_Set(0, 1, 0, 0);
    point.impulse = 1.0f;
    point.material = point.otherMaterial = 0xA;
    MfxManifold manifold{};
    manifold.thisIsFirst = true;
    manifold.otherObject = 0x99;
    manifold.otherActive = manifold.otherEnabled = true;
    manifold.points = &point;
    manifold.count = 1;
    MfxBody body{};
    body.taskKind = 5;
    body.active = body.enabled = true;
    body.manifolds = &manifold;
    body.count = 1;
    const MfxCreature creatures[2] = {{0x3, false, &body, 1}, {0x5, false, &body, 1}};
    MfxCollisionInput input;
    input.primary = creatures;
    input.primaryCount = 2;

    constexpr int kFrames = 60;
    for (int frame = 0; frame < kFrames; ++frame) {
        FrameRegion_Swap(); // a frame's memory, as the frame update takes it
        AudioFilterTrigger trigger;
        trigger.object = uint64_t(1 + frame % 5);
        trigger.surfaces[0] = trigger.surfaceId = 30;
        if (AudioFilter_ShouldPlay(trigger)) AudioFilter_QueueTrigger(trigger);
        mfx_KickCollision(&input);
        AudioFilter_Kick(1.0f / 30);
        for (uint16_t k = 0; k < 8; ++k) {
            mfxRequest r{};
            r.source = 0x7;
            r.key = k;
            r.switches[0] = kMfxSustained;
            mfx_QueueRequest(r);
        }
        mfx_Update(1.0f / 30, false);
        EXPECT_FALSE(AudioFilter_InFlight());
    }
    // The main thread's eight and the two creatures' individual and combined contacts.
    EXPECT_EQ(mfx_ActiveCount(), 12);
    EXPECT_EQ(g_results.load(), 12 + 4) << "each effect resolved once, and the first frame's one-shots";
    EXPECT_LE(mfx_ActiveFilters().Count(), 5);

    mfx_Reset();
    mfx_CollisionReset();
    mfx_SetHooks(nullptr);
    mfx_SetTables(nullptr, {nullptr, nullptr}, nullptr, {nullptr, nullptr});
    AudioFilter_SetResolver(nullptr);
    AudioFilter_LoadTable(nullptr, block.View());
    mfx_ActiveFilters().Clear();
    mfx_FilterRequests().Clear();
}

INSTANTIATE_TEST_SUITE_P(Workers, MaterialEffectJobs, testing::ValuesIn(jobtest::kWorkerCounts));

} // namespace
