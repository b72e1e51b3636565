// The chain the level's script hangs from "GO_Bridge" in the running sample (the shared run
// "level", app/tests/sample_run.h). By its turn the script has registered the bridge as a chained
// object of 20 links and dropped it, and the chain hangs asleep from the bridge. The part then
// lays the links out as a level line sideways from the anchor, at rest, and watches the frames
// that follow: the free end falls from the line, the chain comes to rest and falls asleep within
// 5 s of game time and stays asleep. Asleep, the game camera is fixed on the bridge's side and two
// presents are written as PNGs, one with the chain's draw callback and one without it: the pixels
// that differ are the links, and they lie along the chain where the view projects it. An earlier
// part faded the bridge out and moved it; this one shows it at its placement for its turn and
// gives the camera, the bridge's place, its alpha and the chain's drawing back for the turns after
// it. Last, the same eye looks away and the slot culls its chain.
#include "app/frame/frame_update.h"
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/shrine_region.h"
#include "cinematics/alpha_fades.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameplay/camera/camera_view.h"
#include "platform/time/frame_clock.h"
#include "render/dx11/dx_render_thread.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bridge_chain_boot {
namespace {

constexpr int kTurn = 85;
constexpr uint32_t kFramesOfTheTurn = 900;
constexpr int32_t kFramesAsleep = 30;
// "GO_Bridge" as the level places it, and a view of its side level with the chain's middle: the
// deck and its near beam above, the chain hanging below them.
const Mat44 kPlaced = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0),
                                     Vec4_Set(0.0f, -1.0f, 12.0f, 1));
constexpr float kEye[3] = {3.6f, -1.4f, 8.4f};
constexpr float kAt[3] = {0.4f, -1.6f, 12.0f};
constexpr uint32_t kFramesToTurn = 3;    // the game camera's view follows a fixed view's change
constexpr uint32_t kFramesToSettle = 12; // after the camera or the drawn set changed: the history follows
constexpr int kNear = 2;                 // pixels from the chain's projected line that count as on it
constexpr int kChanged = 24;             // a pixel differs: its three channels by more than this in all

struct ChainPicture {
    bool fixed;            // the camera took the view
    bool written[2];       // the present with the chain drawn, and without it
    int32_t width, height; // both PNGs'
    int32_t pointsOnScreen;
    int32_t pointsSeen;     // render points with a changed pixel within kNear of them
    uint32_t changedOnLine; // changed pixels within kNear of the chain's projected line
    uint32_t changedAway;   // changed pixels farther from it
    bool bridgeOnScreen;    // "GO_Bridge"'s deck above the chain is in the picture
    // Where the view draws the walking bodies, whose walk changes their pixels between the
    // presents: counted neither on the chain nor off it.
    apptest::WalkingBodyBoxes bodies;
};

struct BridgeChainRun {
    bool found, registered, bound, dropped; // the script's chain, in the table and bound to a slot
    bool hungAtTurn, asleepAtTurn;          // as the turn came: hanging from the bridge, asleep
    bool done, finite;
    int32_t links, anchors, anchorPoint;
    float anchorY, lineY;
    float lowestEnd;  // the free end's lowest height
    float sleptAfter; // seconds of game time until asleep; -1: never
    int32_t framesAsleep;
    bool wokeAgain;
    bool drawnAgain; // the chain's draw callback is back once the pictures are taken
    ChainPicture picture;
    bool culledInView, culledLookingAway; // the slot's culling against the main view
};
BridgeChainRun g_run{};
goGameObject* g_bridge = nullptr;
Mat44 g_bridgeWas;
float g_bridgeAlphaWas = 1.0f;
float g_time = 0.0f;
enum class Phase { kWatch, kPicture, kLookAway, kDone };
Phase g_phase = Phase::kWatch;
int g_shot = 0; // 0: with the chain drawn, 1: without it
uint32_t g_changedAt = 0;
bool g_armed = false;
char g_paths[2][512];
// The chain's render points on screen, in fractions of the frame (y down).
float g_screen[kChainMaxLinks][2];
int32_t g_screenCount = 0;

goChainedObject* ChainOf(goGameObject* object) {
    return goGameObject_GetKind8Client(object);
}

void Finish() {
    g_run.done = true;
    g_phase = Phase::kDone;
    CameraServices_ClearFixedView();
    // The level's chain stays: drawn again, and awake so that it follows the bridge back (an
    // asleep chain keeps its links where they rest).
    if (goChainedObject* slot = ChainOf(g_bridge)) {
        g_run.drawnAgain = renCustomDraw_Add(&goChainedObject_DrawCallback, slot);
        slot->chain.Wake();
    }
    if (g_bridge != nullptr) {
        g_bridge->SetWorldMatrix(g_bridgeWas);
        Go_SetAlpha(g_bridge, g_bridgeAlphaWas);
    }
    g_bridge = nullptr;
}

void Start() {
    g_bridge = apptest::SampleLevelObject("GO_Bridge");
    g_run.found = g_bridge != nullptr;
    g_run.sleptAfter = -1.0f;
    g_run.lowestEnd = INFINITY;
    g_run.finite = true;
    if (g_bridge == nullptr) return Finish();
    const ChainRegistry& table = ChainRegistry_Get();
    const uint64_t id = GameObjectId_Of(g_bridge);
    for (int32_t i = 0; i < table.count; ++i)
        if (table.object[i] == id) {
            g_run.registered = true;
            g_run.bound = table.active[i] != 0;
            g_run.dropped = table.dropped[i] != 0;
        }
    goChainedObject* slot = ChainOf(g_bridge);
    if (!g_run.bound || slot == nullptr) return Finish();
    ChainSimulation& chain = slot->chain;
    if (chain.pointCount > 1)
        g_run.hungAtTurn = Vec4_GetY(chain.points[0].position) <
                           Vec4_GetY(chain.points[chain.pointCount - 1].position) - 2.0f;
    g_run.asleepAtTurn = chain.asleep != 0;
    g_bridge->transform.GetWorldMatrix(&g_bridgeWas);
    g_bridgeAlphaWas = Go_GetAlpha(g_bridge);
    g_bridge->SetWorldMatrix(kPlaced);
    Go_SetAlpha(g_bridge, 1.0f);
    g_run.links = chain.pointCount;
    g_run.anchors = chain.anchorCount;
    g_run.anchorPoint = chain.anchorCount > 0 ? chain.anchors[0].pointIndex : -1;
    g_run.anchorY = Vec4_GetY(slot->anchor);
    g_run.lineY = g_run.anchorY;
    // A level line out from the anchor along x, every link at rest.
    for (int32_t i = 0; i < chain.pointCount; ++i) {
        const float out = 0.13f * static_cast<float>(chain.pointCount - 1 - i);
        chain.SetPointPosition(i, Vec4_Add(slot->anchor, Vec4_Set(out, 0.0f, 0.0f, 0.0f)), true);
    }
    chain.Wake();
}

void Watch() {
    goChainedObject* slot = ChainOf(g_bridge);
    if (slot == nullptr) return Finish();
    const ChainSimulation& chain = slot->chain;
    g_time += FrameStep;
    for (int32_t i = 0; i < chain.pointCount; ++i)
        g_run.finite = g_run.finite && Vec4_IsFinite(chain.points[i].position);
    if (chain.pointCount > 0)
        g_run.lowestEnd = std::min(g_run.lowestEnd, Vec4_GetY(chain.points[0].position));
    if (chain.asleep != 0) {
        if (g_run.sleptAfter < 0.0f) g_run.sleptAfter = g_time;
        if (++g_run.framesAsleep >= kFramesAsleep) {
            g_run.picture.fixed = CameraServices_SetFixedView(kEye, kAt);
            g_changedAt = Frame_Number();
            if (!g_run.picture.fixed) return Finish();
            g_phase = Phase::kPicture;
        }
    } else if (g_run.sleptAfter >= 0.0f) {
        g_run.wokeAgain = true;
    }
}

// Where the chain's last drawn render points and the bridge's deck fall in the view.
void Project() {
    const camera::View* view = camera::GetView(1);
    goChainedObject* slot = ChainOf(g_bridge);
    g_screenCount = 0;
    if (view == nullptr || slot == nullptr) return;
    const auto onScreen = [&](Vec4 at, float* out) {
        const Vec4 eye = Mat44_Transform(Vec4_WithW(at, 1.0f), view->ViewMatrix);
        if (!(-Vec4_GetZ(eye) > 0.1f)) return false;
        const Vec4 s = view->WorldToScreenPoint(Vec4_WithW(at, 1.0f));
        out[0] = Vec4_GetX(s), out[1] = Vec4_GetY(s);
        return out[0] >= 0.0f && out[0] <= 1.0f && out[1] >= 0.0f && out[1] <= 1.0f;
    };
    const ChainSimulation& chain = slot->chain;
    for (int32_t i = 0; i < chain.renderPointCount; ++i)
        if (onScreen(chain.renderPoints[i], g_screen[g_screenCount])) ++g_screenCount;
    g_run.picture.pointsOnScreen = g_screenCount;
    float deck[2];
    g_run.picture.bridgeOnScreen = onScreen(Vec4_Add(slot->anchor, Vec4_Set(0.0f, 0.75f, 0.0f, 0.0f)), deck);
    g_run.picture.bodies = apptest::WalkingBodiesInView(apptest::SampleLevelObject("GO_Shrine"));
}

// The distance in pixels from (x, y) to the chain's projected polyline.
float DistanceToChain(float x, float y, int width, int height) {
    float best = INFINITY;
    for (int32_t i = 0; i + 1 < g_screenCount; ++i) {
        const float ax = g_screen[i][0] * float(width), ay = g_screen[i][1] * float(height);
        const float bx = g_screen[i + 1][0] * float(width), by = g_screen[i + 1][1] * float(height);
        const float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
        const float t = l2 > 0.0f ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0f, 1.0f) : 0.0f;
        best = std::min(best, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
    }
    return best;
}

// The two presents against each other: where they differ, what the chain's links covered.
void Compare() {
    ChainPicture& p = g_run.picture;
    int w[2] = {}, h[2] = {}, channels = 0;
    unsigned char* shown = stbi_load(g_paths[0], &w[0], &h[0], &channels, 4);
    unsigned char* hidden = stbi_load(g_paths[1], &w[1], &h[1], &channels, 4);
    if (shown != nullptr && hidden != nullptr && w[0] == w[1] && h[0] == h[1]) {
        p.width = w[0], p.height = h[0];
        std::vector<uint8_t> changed(size_t(p.width) * size_t(p.height));
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const size_t at = (size_t(y) * size_t(p.width) + size_t(x)) * 4;
                int difference = 0;
                for (int c = 0; c < 3; ++c) difference += std::abs(int(shown[at + c]) - int(hidden[at + c]));
                if (difference <= kChanged) continue;
                if (p.bodies.Contains((float(x) + 0.5f) / float(p.width),
                                      (float(y) + 0.5f) / float(p.height)))
                    continue;
                changed[size_t(y) * size_t(p.width) + size_t(x)] = 1;
                if (DistanceToChain(float(x) + 0.5f, float(y) + 0.5f, p.width, p.height) <= float(kNear))
                    ++p.changedOnLine;
                else
                    ++p.changedAway;
            }
        for (int32_t i = 0; i < g_screenCount; ++i) {
            const int px = int(g_screen[i][0] * float(p.width)), py = int(g_screen[i][1] * float(p.height));
            bool seen = false;
            for (int y = std::max(py - kNear, 0); y <= std::min(py + kNear, p.height - 1) && !seen; ++y)
                for (int x = std::max(px - kNear, 0); x <= std::min(px + kNear, p.width - 1) && !seen; ++x)
                    seen = changed[size_t(y) * size_t(p.width) + size_t(x)] != 0;
            if (seen) ++p.pointsSeen;
        }
    }
    stbi_image_free(shown);
    stbi_image_free(hidden);
}

// Each shot: the frame settles, the next present is written, then the chain's draw callback goes
// for the second.
void Picture() {
    goChainedObject* slot = ChainOf(g_bridge);
    if (slot == nullptr) return Finish();
    if (!g_armed) {
        if (Frame_Number() < g_changedAt + kFramesToSettle) return;
        DxGetRenderThread().WaitAllPresented();
        if (g_shot == 0) {
            Project();
            g_run.culledInView = slot->IsCulled();
        }
        std::snprintf(g_paths[g_shot], sizeof g_paths[g_shot], "%s/bridge_chain_%s.png",
                      apptest::QuietRunSaveDir(), g_shot == 0 ? "shown" : "hidden");
        DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_paths[g_shot]);
        g_armed = true;
        return;
    }
    if (!DxPresentCaptureWritten()) return;
    g_run.picture.written[g_shot] = true;
    g_armed = false;
    g_changedAt = Frame_Number();
    if (g_shot++ == 0) {
        renCustomDraw_Remove(&goChainedObject_DrawCallback, slot);
        return;
    }
    Compare();
    // The same eye looking the other way: the chain is behind the main view.
    const float away[3] = {2 * kEye[0] - kAt[0], 2 * kEye[1] - kAt[1], 2 * kEye[2] - kAt[2]};
    CameraServices_SetFixedView(kEye, away);
    g_phase = Phase::kLookAway;
}

// The slot's own culling reads the main view's planes: in view while pictured, culled once the
// view turned away.
void LookAway() {
    goChainedObject* slot = ChainOf(g_bridge);
    if (slot == nullptr) return Finish();
    if (Frame_Number() < g_changedAt + kFramesToTurn) return;
    g_run.culledLookingAway = slot->IsCulled();
    Finish();
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_bridge == nullptr) return Start();
    if (apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) return Finish();
    if (g_phase == Phase::kWatch)
        Watch();
    else if (g_phase == Phase::kPicture)
        Picture();
    else if (g_phase == Phase::kLookAway)
        LookAway();
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "bridge chain", kTurn,
                            [] {
                                g_run = BridgeChainRun{};
                                g_bridge = nullptr;
                                g_time = 0.0f;
                                g_phase = Phase::kWatch;
                                g_shot = 0;
                                g_armed = false;
                            },
                            &Observe, [] { return g_run.done; },
                            [](apptest::SampleRecord& record) { record.Put("bridge-chain.run", g_run); }});

TEST(BridgeChainBoot, TheChainFallsFromItsLineAndSleepsWithinFiveSeconds) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const BridgeChainRun run = record.Get<BridgeChainRun>("bridge-chain.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "\"GO_Bridge\"";
    ASSERT_TRUE(run.registered) << "the level's script registered the bridge as a chained object";
    ASSERT_TRUE(run.bound) << "a slot bound to it, the hero within its radius";
    EXPECT_TRUE(run.dropped) << "the script dropped it";
    EXPECT_TRUE(run.hungAtTurn) << "its free end hangs below the bridge";
    EXPECT_TRUE(run.asleepAtTurn) << "long at rest by the part's turn";
    EXPECT_EQ(run.links, 20);
    EXPECT_EQ(run.anchors, 1);
    EXPECT_EQ(run.anchorPoint, 19) << "the top link hangs from the bridge";
    EXPECT_TRUE(run.finite);
    EXPECT_LT(run.lowestEnd, run.lineY - 1.5f) << "the free end fell from the line";
    EXPECT_GE(run.sleptAfter, 0.5f) << "at rest for half a second first";
    EXPECT_LE(run.sleptAfter, 5.0f) << "asleep within 5 s";
    EXPECT_EQ(run.framesAsleep, kFramesAsleep);
    EXPECT_FALSE(run.wokeAgain);
    EXPECT_TRUE(run.drawnAgain);
}

} // namespace

// Links drawn with the link object's model: the present with the chain's callback differs from the
// one without it along the chain's projection, under the bridge, and hardly anywhere else.
TEST(BridgeChainBoot, ThePictureShowsTheHangingLinksUnderTheBridge) {
    WYRM_SAMPLE_RUN(record, "level");
    const BridgeChainRun run = record.Get<BridgeChainRun>("bridge-chain.run");
    ASSERT_TRUE(run.bound);
    const ChainPicture& p = run.picture;
    ASSERT_TRUE(p.fixed) << "the game camera took the bridge's side";
    ASSERT_TRUE(p.written[0] && p.written[1]) << "both presents written";
    ASSERT_GT(p.width, 0) << "both PNGs read at one size";
    std::printf("bridge chain: %d of %d render points drawn, %u changed pixels on the chain, %u off it\n",
                p.pointsSeen, p.pointsOnScreen, p.changedOnLine, p.changedAway);
    EXPECT_TRUE(p.bridgeOnScreen);
    EXPECT_GE(p.pointsOnScreen, 15) << "the hanging chain is in the view";
    EXPECT_GE(p.pointsSeen * 10, p.pointsOnScreen * 8)
        << "links drawn at " << p.pointsSeen << " of " << p.pointsOnScreen << " render points";
    EXPECT_GE(p.changedOnLine, 40u);
    EXPECT_LE(p.changedAway * 10, p.changedOnLine)
        << p.changedAway << " changed pixels off the chain, " << p.changedOnLine << " on it";
}

// The chained object's culling gets the game camera's planes: in view while pictured, culled with
// the same eye turned away.
TEST(BridgeChainBoot, TheChainIsCulledAgainstTheMainView) {
    WYRM_SAMPLE_RUN(record, "level");
    const BridgeChainRun run = record.Get<BridgeChainRun>("bridge-chain.run");
    ASSERT_TRUE(run.picture.fixed && run.picture.written[1]);
    EXPECT_FALSE(run.culledInView);
    EXPECT_TRUE(run.culledLookingAway);
}
} // namespace bridge_chain_boot
