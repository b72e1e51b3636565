// The hero's axe drawn in his hand in the running game (the shared run "level"). By this turn the
// hero holds "ATT_HeroAxeEquipped": one hand with the pooled "goHeroAxe" on "PropHandle" (the check
// waits for it while an earlier turn's throwable set gives way to it). The check fixes the game camera on the
// axe's side and captures two presents with the hero's own models off (his walk would change the pixels about
// his feet, where the walker skeleton's prop handle lies): one with the axe, one with the hand made inactive,
// so the hand itself hides it. Where the two differ is the axe: inside the box its mesh projects to about the
// hand joint, in the red of the hero's material. Last the hand is active again and the hero shown.
#include "app/frame/frame_update.h"
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_hero_axe.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "app/tests/shrine_region.h"
#include "cinematics/visibility.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/weapons/hand.h"
#include "render/dx11/dx_render_thread.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace held_axe_boot {
namespace {

constexpr int kTurn = 123;
constexpr uint32_t kFramesOfTheTurn = 300;
constexpr uint32_t kFramesToSettle = 12; // after the camera moved
constexpr uint32_t kFramesHidden = 8;    // past the frames in flight
constexpr int kChanged = 24;             // summed over the three channels
// The axe mesh's extent about its grip (data/sample/mesh/axe.txt).
constexpr float kAxeMin[3] = {-0.04f, -0.45f, -0.05f};
constexpr float kAxeMax[3] = {0.40f, 0.45f, 0.05f};

enum Shot { kShown, kHidden, kShots };

struct HeldAxeRun {
    bool hero;
    bool held;      // one hand, its item held ready on the hand joint
    bool named;     // the axe has an id that names it
    bool active;    // handed to its server
    bool modelOn;   // its models enabled
    bool fixed;     // the camera took the view
    bool projected; // the axe lies before the camera
    float box[4];   // where the axe's mesh projects: x0, x1, y0, y1, fractions of the frame, y down
    float hand[2];  // where the hand joint projects
    bool written[kShots];
    int width, height;
    uint32_t inBox, outside; // differing pixels inside the box and elsewhere
    uint32_t red;            // of those in the box, the ones in the red of the hero's material
    float colour[3];         // their mean colour, with the axe
    bool rebuilt;            // the hero's hand was made again while pictured
    bool restored;           // the hand active again, its axe shown
    bool done;
};
HeldAxeRun g_run{};
char g_paths[kShots][512];
int g_shot = 0;
uint32_t g_stepAt = 0;
bool g_armed = false;
goGameObject* g_hero = nullptr;
attachment::AttachmentSystem* g_system = nullptr;
attachment::tHand* g_hand = nullptr;
bool g_heroHidden = false;
bool g_restoring = false;
uint32_t g_restoreAt = 0;
constexpr uint32_t kFramesToShow = 3;

void ShowHero(bool shown) {
    // The hero's own models only: the axe hangs from him and keeps its own.
    if (g_hero != nullptr)
        (void)Go_SetClientsActive(g_hero, shown ? kGoClientsEnable : kGoClientsDisable, kGoClientTypeModel,
                                  true, kGoClientsEveryKind);
}

// The hand active again and the hero shown; the part ends once the frames after show the axe (the
// model server takes the activation with its next update).
void Finish() {
    if (g_hand != nullptr) {
        g_hand->tAttachment::flags |= attachment::kHandActive;
        g_hand->ApplyVisibility(false);
    }
    if (g_heroHidden) ShowHero(true);
    g_heroHidden = false;
    CameraServices_ClearFixedView();
    g_restoreAt = Frame_Number();
    g_restoring = g_hand != nullptr;
    g_run.done = !g_restoring;
}

bool OnScreen(const camera::View* view, Vec4 at, float out[2]) {
    const Vec4 eye = Mat44_Transform(Vec4_WithW(at, 1.0f), view->ViewMatrix);
    if (!(-Vec4_GetZ(eye) > 0.1f)) return false;
    const Vec4 s = view->WorldToScreenPoint(Vec4_WithW(at, 1.0f));
    out[0] = Vec4_GetX(s), out[1] = Vec4_GetY(s);
    return true;
}

// The box of the axe mesh's eight corners in view 1, and the hand joint's point.
void Project() {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr || g_hand == nullptr || g_hand->object == nullptr) return;
    Mat44 world;
    g_hand->object->transform.GetWorldMatrix(&world);
    float r[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    bool all = true;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec4 local =
            Vec4_Set((corner & 1) != 0 ? kAxeMax[0] : kAxeMin[0], (corner & 2) != 0 ? kAxeMax[1] : kAxeMin[1],
                     (corner & 4) != 0 ? kAxeMax[2] : kAxeMin[2], 1.0f);
        float p[2] = {0.0f, 0.0f};
        all = OnScreen(view, Mat44_Transform(local, world), p) && all;
        r[0] = std::min(r[0], p[0]), r[1] = std::max(r[1], p[0]);
        r[2] = std::min(r[2], p[1]), r[3] = std::max(r[3], p[1]);
    }
    g_run.projected = all && OnScreen(view, g_hand->GetHandJointPosition(), g_run.hand);
    // A few pixels more on each side for the rasteriser's edges.
    for (int i = 0; i < 4; ++i) g_run.box[i] = r[i] + (i % 2 == 0 ? -0.01f : 0.01f);
}

// The hero's one plain hand once his sets are built: an earlier turn's throwable set may still be
// going as this one starts.
attachment::tHand* BuiltHand() {
    if (g_system == nullptr || (g_system->flags & attachment::kAttachmentSystemBuilt) == 0) return nullptr;
    attachment::tHand* hand = apptest::OnlyAttachment<attachment::tHand>(g_system);
    return hand != nullptr && hand->tAttachment::kind == attachment::eKind::kHand ? hand : nullptr;
}

void Start() {
    goPlayer* player = goPlayer_Current();
    goSoldier* creature = player != nullptr ? player->creature : nullptr;
    g_system = attachment::AttachmentSystem_Of(creature);
    g_hero = creature != nullptr ? creature->gameObject : nullptr;
    g_run.hero = g_system != nullptr && g_hero != nullptr;
    if (!g_run.hero) return Finish();
}

// Once the hand is there: what it holds, then the camera on the axe's side.
void Begin() {
    goGameObject* axe = g_hand->object;
    const int32_t handJoint =
        g_hero->skeleton != nullptr
            ? anmSkeleton_FindJointByHash(g_hero->skeleton, StringHash64NoCase("PropHandle"))
            : -1;
    const goTransformNode* node = axe != nullptr ? &axe->transform.node : nullptr;
    g_run.held = axe != nullptr && g_hand->IsHeldReady() && node->parent == g_hero &&
                 node->kind == kTransformParentObject && int32_t(node->joint) == handJoint;
    if (!g_run.held) return Finish();
    const uint64_t id = GameObjectId_Of(axe);
    g_run.named = id != 0 && GameObjectId_ResolveWhole(id) == axe;
    g_run.active = axe->IsActive();
    g_run.modelOn = goGameObject_IsClientTypeEnabled(axe, kGoClientTypeModel, true);

    // From the side the sun lights (+x, the level's lower z), above the hand: the axe's upper half
    // stands over the start pad (the walker skeleton's prop handle is at the feet) with the grip in
    // view.
    const Vec4 hand = g_hand->GetHandJointPosition();
    const float at[3] = {Vec4_GetX(hand), Vec4_GetY(hand) + 0.25f, Vec4_GetZ(hand)};
    const float eye[3] = {at[0] + 1.5f, at[1] + 0.7f, at[2] - 1.5f};
    ShowHero(false);
    g_heroHidden = true;
    g_run.fixed = CameraServices_SetFixedView(eye, at);
    if (!g_run.fixed) return Finish();
    for (int s = 0; s < kShots; ++s)
        std::snprintf(g_paths[s], sizeof g_paths[s], "%s/held_axe_%s.png", apptest::QuietRunSaveDir(),
                      s == kShown ? "shown" : "hidden");
    g_stepAt = Frame_Number();
}

void Picture() {
    if (!g_armed) {
        if (Frame_Number() < g_stepAt + (g_shot == kShown ? kFramesToSettle : kFramesHidden)) return;
        DxGetRenderThread().WaitAllPresented();
        if (g_shot == kShown) Project();
        DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_paths[g_shot]);
        g_armed = true;
        return;
    }
    if (!DxPresentCaptureWritten()) return;
    g_run.written[g_shot] = true;
    g_armed = false;
    g_stepAt = Frame_Number();
    // The hand's own hiding: inactive, it hides its item each frame.
    if (++g_shot == kHidden) g_hand->tAttachment::flags &= ~attachment::kHandActive;
    if (g_shot == kShots) Finish();
}

void SeeRestored() {
    if (Frame_Number() < g_restoreAt + kFramesToShow) return;
    attachment::tHand* hand = BuiltHand();
    g_run.restored = hand != nullptr && hand->object != nullptr &&
                     goGameObject_IsClientTypeEnabled(hand->object, kGoClientTypeModel, true);
    g_restoring = false;
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_restoring) return SeeRestored();
    if (g_hero == nullptr) return Start();
    attachment::tHand* hand = BuiltHand();
    // Hands are never kept across a set change: one made since is not the one pictured.
    if (g_hand != nullptr && hand != g_hand) {
        g_run.rebuilt = true;
        g_hand = hand;
        return Finish();
    }
    if (apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) return Finish();
    if (g_hand == nullptr) {
        if (hand == nullptr) return; // the sets still changing
        g_hand = hand;
        return Begin();
    }
    Picture();
}

// After the run: the two PNGs against each other.
void Compare() {
    if (!g_run.written[kShown] || !g_run.written[kHidden]) return;
    int w[2] = {}, h[2] = {}, channels = 0;
    unsigned char* shown = stbi_load(g_paths[kShown], &w[0], &h[0], &channels, 4);
    unsigned char* hidden = stbi_load(g_paths[kHidden], &w[1], &h[1], &channels, 4);
    if (shown != nullptr && hidden != nullptr && w[0] == w[1] && h[0] == h[1]) {
        g_run.width = w[0], g_run.height = h[0];
        double sum[3] = {};
        for (int y = 0; y < g_run.height; ++y)
            for (int x = 0; x < g_run.width; ++x) {
                const size_t at = (size_t(y) * size_t(g_run.width) + size_t(x)) * 4;
                int difference = 0;
                for (int c = 0; c < 3; ++c) difference += std::abs(int(shown[at + c]) - int(hidden[at + c]));
                if (difference <= kChanged) continue;
                const float fx = (float(x) + 0.5f) / float(g_run.width),
                            fy = (float(y) + 0.5f) / float(g_run.height);
                if (fx < g_run.box[0] || fx > g_run.box[1] || fy < g_run.box[2] || fy > g_run.box[3]) {
                    ++g_run.outside;
                    continue;
                }
                ++g_run.inBox;
                // Its lit faces; its shadow on the pad differs too, darker.
                const int r = shown[at], g = shown[at + 1], b = shown[at + 2];
                if (r < 32 || 10 * r < 14 * g || 10 * r < 14 * b) continue;
                ++g_run.red;
                for (int c = 0; c < 3; ++c) sum[c] += shown[at + c];
            }
        if (g_run.red > 0)
            for (int c = 0; c < 3; ++c) g_run.colour[c] = float(sum[c] / double(g_run.red));
    }
    stbi_image_free(shown);
    stbi_image_free(hidden);
}

const bool kJoined = apptest::JoinSampleRun({"level", "held axe", kTurn,
                                             [] {
                                                 g_run = HeldAxeRun{};
                                                 g_shot = 0;
                                                 g_stepAt = 0;
                                                 g_armed = false;
                                                 g_hero = nullptr;
                                                 g_system = nullptr;
                                                 g_hand = nullptr;
                                                 g_heroHidden = false;
                                                 g_restoring = false;
                                             },
                                             &Observe, [] { return g_run.done; },
                                             [](apptest::SampleRecord& record) {
                                                 Compare();
                                                 record.Put("heldaxe.run", g_run);
                                             }});

TEST(HeldAxeBoot, TheHerosHeldAxeIsHisServersAndDrawnAtHisHand) {
    WYRM_SAMPLE_RUN(record, "level");
    const HeldAxeRun run = record.Get<HeldAxeRun>("heldaxe.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.hero);
    ASSERT_FALSE(run.rebuilt) << "the hero's hand set changed while the axe was pictured";
    ASSERT_TRUE(run.held) << "one hand, the axe held ready on \"PropHandle\"";
    EXPECT_TRUE(run.named) << "the axe has an id: scripts get it as itself";
    EXPECT_TRUE(run.active) << "handed to its server";
    EXPECT_TRUE(run.modelOn);
    ASSERT_TRUE(run.fixed);
    ASSERT_TRUE(run.projected) << "the axe lies before the camera";
    ASSERT_TRUE(run.written[kShown] && run.written[kHidden]) << "both presents captured";
    std::printf("held axe: %u pixels differ in its box (%.3f-%.3f, %.3f-%.3f; the hand at %.3f, %.3f), %u "
                "elsewhere; %u of them red, mean colour %.0f %.0f %.0f\n",
                run.inBox, run.box[0], run.box[1], run.box[2], run.box[3], run.hand[0], run.hand[1],
                run.outside, run.red, run.colour[0], run.colour[1], run.colour[2]);
    for (const float at : run.hand) {
        EXPECT_GT(at, 0.0f) << "the hand joint in the frame";
        EXPECT_LT(at, 1.0f) << "the hand joint in the frame";
    }
    EXPECT_GE(run.hand[0], run.box[0]);
    EXPECT_LE(run.hand[0], run.box[1]);
    EXPECT_GE(run.hand[1], run.box[2]);
    EXPECT_LE(run.hand[1], run.box[3]);
    EXPECT_GT(run.inBox, 200u) << "the axe is drawn where its mesh projects about the hand";
    EXPECT_GT(run.inBox, 4 * run.outside) << "and little changes elsewhere";
    EXPECT_GT(run.red, 100u) << "in the hero's red";
    EXPECT_TRUE(run.restored) << "the hand active again shows it";
}

} // namespace
} // namespace held_axe_boot
