// The aim reticle in the running game (the shared run "level", app/tests/sample_run.h): the
// level's pooled "goSentinelBody" (a box) is put on the main view's forward line, three metres
// past the hero, and the reticle's cast of the following frames must end on it with the hero
// passed through; then aiming is switched on, which changes what the UI is told exactly once
// (EVT_UI_RETICLE carries the kind), and a few unchanged frames post nothing more. The body goes
// back and the mode off again at the end.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/vec4_ops.h"
#include "core/memory/pooled_list.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/pickups/reticle.h"
#include "ui/ui_event.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace reticle_boot {
namespace {

constexpr int kTurn = 100;
constexpr uint32_t kFramesOfTheTurn = 40;
constexpr int kFramesToSettle = 3; // the cast kicked in one frame's animation update is read in the next
constexpr int kUnchangedFrames = 4;

struct ReticleRun {
    bool done;
    bool placed;        // the body and the hero were found and the body moved
    bool hit;           // the cast with the body in place
    bool onHero;        // ... or on the hero
    float distance;     // ... at this distance
    float expected;     // the body's distance along the view
    char hitType[32];   // the UI state's hit type then
    int32_t kind;       // ... and kind
    int postsOnAiming;  // EVT_UI_RETICLE posts in the frame aiming took effect
    int32_t postedKind; // ... the kind they carried
    uint8_t aiming;     // the UI state's IsAiming then
    int postsUnchanged; // posts in the unchanged frames after it
};
ReticleRun g_run{};

goGameObject* g_body = nullptr;
Mat44 g_bodyLocal = Mat44_Identity();
int g_frame = -1; // frames since the body was placed
int g_posts = 0;
int32_t g_lastKind = 0;
void (*g_previousObserver)(const UIScriptEvent& event) = nullptr;

void CountPosts(const UIScriptEvent& event) {
    if (event.id == static_cast<uint16_t>(kEvtUiReticle)) {
        ++g_posts;
        g_lastKind = static_cast<int32_t>(event.args[1]);
    }
    if (g_previousObserver != nullptr) g_previousObserver(event);
}

void End() {
    Reticle_Get().SetMode(kReticleModeOff);
    UIEvents_SetObserver(g_previousObserver);
    if (g_body != nullptr) {
        apptest::DeactivateNow(g_body);
        g_body->transform.local = g_bodyLocal;
        TransformGeneration_Advance();
        g_body->transform.node.MarkChanged();
    }
    g_body = nullptr;
    g_run.done = true;
}

// The body three metres beyond the hero's point on the main view's forward line.
bool PlaceBody() {
    wadContext* level = apptest::SampleLevel();
    const goSpawnPool* pool = level != nullptr ? goSpawnPool_FindByName("goSentinelBody", level) : nullptr;
    const PooledListNode* node =
        pool != nullptr && pool->objects != nullptr ? PooledList::First(pool->objects) : nullptr;
    g_body = node != nullptr && node != pool->objects ? static_cast<goGameObject*>(node->value) : nullptr;
    goPlayer* player = goPlayer_Current();
    const camera::View* view = camera::GetView(1);
    if (g_body == nullptr || player == nullptr || player->creature == nullptr || view == nullptr)
        return false;
    Vec4 hero = Vec4_Zero();
    player->creature->GetWorldPosition(&hero);
    const Vec4 eye = view->CameraMatrix.r[3];
    const Vec4 forward = Vec4_Neg(view->CameraMatrix.r[2]);
    const float along = Vec4_GetX(Vec4_Dot3(Vec4_Sub(hero, eye), forward)) + 3.0f;
    g_run.expected = along;
    g_bodyLocal = g_body->transform.local;
    g_body->transform.local.r[3] = Vec4_WithW(Vec4_Add(eye, Vec4_Scale(forward, along)), 1.0f);
    TransformGeneration_Advance();
    g_body->transform.node.MarkChanged();
    svrImmediateScope immediate;
    if (svrServerBase* server = svrGetServer(g_body->ServerId())) (void)server->Activate(g_body);
    return true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || apptest::WaitingForTheLevel()) return;
    if (g_frame < 0) {
        if (std::strcmp(step, "KickCrossFrameGroups") != 0) return;
        g_run.placed = PlaceBody();
        if (!g_run.placed) {
            End();
            return;
        }
        g_previousObserver = UIEvents_Observer();
        UIEvents_SetObserver(&CountPosts);
        g_frame = 0;
        return;
    }
    // Just after the reticle step.
    if (std::strcmp(step, "CollisionProcAnimPhysics") != 0) return;
    ++g_frame;
    const Reticle& reticle = Reticle_Get();
    if (g_frame == kFramesToSettle) {
        const ReticleResult& r = reticle.Result();
        g_run.hit = r.hit != 0;
        goPlayer* player = goPlayer_Current();
        g_run.onHero = player != nullptr && player->creature != nullptr &&
                       r.object == GameObjectId_Of(player->creature->gameObject);
        g_run.distance = r.distance;
        std::snprintf(g_run.hitType, sizeof g_run.hitType, "%s", reticle.UiState().hitType);
        g_run.kind = reticle.UiState().kind;
        // Latched at the next reticle step.
        Reticle_Get().SetMode(kReticleModeAim);
        g_posts = 0;
    } else if (g_frame == kFramesToSettle + 1) {
        g_run.postsOnAiming = g_posts;
        g_run.postedKind = g_lastKind;
        g_run.aiming = reticle.UiState().isAiming;
        g_posts = 0;
    } else if (g_frame == kFramesToSettle + 1 + kUnchangedFrames) {
        g_run.postsUnchanged = g_posts;
        End();
    }
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "reticle", kTurn, [] { g_run = ReticleRun{}; }, &Observe,
                            [] {
                                if (!g_run.done && apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) End();
                                return g_run.done;
                            },
                            [](apptest::SampleRecord& record) { record.Put("reticle.run", g_run); }});

TEST(ReticleBoot, TheCastEndsOnABoxBeforeTheHeroAndTheUiHearsOnlyChanges) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const ReticleRun run = record.Get<ReticleRun>("reticle.run");
    ASSERT_TRUE(run.placed) << "no body, hero or main view";
    EXPECT_TRUE(run.hit) << "the reticle cast nothing";
    EXPECT_FALSE(run.onHero) << "the hero is in both ignore slots";
    // The box is the only thing put there: the cast ends on its near face, within a metre of its centre.
    EXPECT_GT(run.distance, run.expected - 1.0f) << "the cast ended short of the body";
    EXPECT_LT(run.distance, run.expected) << "the cast passed the body";
    EXPECT_STREQ(run.hitType, "Environment") << "a box that is no creature";
    EXPECT_EQ(run.kind, 2) << "nothing submitted a range, so the hit lies out of range";
    EXPECT_EQ(run.postsOnAiming, 1) << "switching aiming on changes the state once";
    EXPECT_EQ(run.postedKind, 2);
    EXPECT_EQ(run.aiming, 1);
    EXPECT_EQ(run.postsUnchanged, 0) << "an unchanged state is not posted again";
}

} // namespace
} // namespace reticle_boot
