// The hero's axe trail drawn in the running game (the shared run "level"). By this turn the hero
// holds "ATT_HeroAxeEquipped" (one hand with the pooled "goHeroAxe" on "PropHandle"). The check
// fixes the game camera on the axe's side, hides the hero's own models (his walk would change the
// pixels about his feet) and sweeps the held axe one way about its grip, in the picture's plane,
// handing the trail renderer the hand entry's trail points each frame as a weapon trail does: each
// `WeaponTrailJoints` offset through its joint's world matrix on the axe's skeleton (kind 1, the
// "TRS_Axe" style). A present captured mid-sweep and one at rest, once the trail has expired, are
// compared along the blade's path for the trail material's colour. Last the axe is put back where
// the hand holds it, the camera freed and the hero shown. The check holds the trail written and
// drawn in the views, its colour in the sweep's picture along the path and behind the blade (on the
// side it came from, none past where it has reached), and none there at rest.
#include "app/frame/frame_update.h"
#include "app/services/creatures/trail_draw_services.h"
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "cinematics/visibility.h"
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/creatures/weapon_trail.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/seams.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/weapons/hand.h"
#include "gameplay/weapons/trail_system.h"
#include "render/dx11/dx_render_thread.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace trail_swing_boot {
namespace {

constexpr int kTurn = 128;
constexpr uint32_t kFramesOfTheTurn = 400;
constexpr uint32_t kFramesToSettle = 12;    // after the camera moved, before the swing starts
constexpr uint32_t kFramesSwinging = 10;    // of swing before the capture is armed
constexpr uint32_t kFramesToExpire = 40;    // at rest: the trail's samples live 0.3 s
constexpr int kChanged = 24;                // summed over the three channels
constexpr uint32_t kTrailPixelsWanted = 20; // of the small frame, in the path's box
constexpr float kSwingAngle = 1.0f;         // radians either way
// From one side to the other at an even speed, the edge last: a ribbon trailing a leading edge lies
// behind the head, which hides most of it in a picture this small.
constexpr float kSweepFrames = 16.0f;
constexpr float kAheadMargin = 0.15f; // radians past the blade's furthest angle
constexpr int kMaxTrailPoints = 6;

enum Shot { kSwing, kRest, kShots };
enum Phase { kFind, kSettle, kSwinging, kResting, kRestored };

struct TrailSwingRun {
    bool hero;
    bool held;
    bool hasItem, ready, onHero; // what holding it takes, as last seen
    int32_t attachments;         // the hero's, as last seen
    uint32_t activeSets;         // the hero's active attachment sets, as last seen
    bool axeSwung;               // the axe itself swung (else only its path: no axe in the hand)
    int32_t trailJoints;         // the hand entry's trail points
    int32_t jointsFound;         // of those, whose joint the axe's skeleton has
    float pointError;            // the joints' points against the axe's frame times the offsets, at most
    bool pushed;                 // the equipped set was pushed by the check (and popped at the end)
    bool styled;
    int32_t style, styleCount, styleModels; // what the style lookup saw                 // "TRS_Axe" has a
                                            // style with its model's render object
    bool fixed;                             // the camera took the view
    bool projected;                         // the blade's path lies before the camera
    float box[4]; // the blade path's screen box: x0, x1, y0, y1, fractions of the frame, y down
    bool written[kShots];
    uint32_t listed, written3, packets; // the most trails listed, written and packets in one frame
    uint32_t restListed;                // trails listed at rest when captured
    int width, height;
    uint32_t trailPixels; // differing, in the trail's colour, inside the path's box
    uint32_t trailElsewhere;
    uint32_t restTrailPixels; // in the trail's colour at the same places in the rest shot
    uint32_t behind, ahead;   // trail pixels on the side the blade came from, and past its furthest reach
    float grip[2], from[2], reach[2]; // screen fractions: the grip, the blade at the start and furthest
    float sweep;                      // on the screen, from the start to the furthest, radians
    float colour[3];
    bool restored; // the axe back where the hand holds it
    bool done;
};
TrailSwingRun g_run{};
char g_paths[kShots][512];
Phase g_phase = kFind;
uint32_t g_stepAt = 0;
uint32_t g_swingFrame = 0;
bool g_armed = false;
goGameObject* g_hero = nullptr;
attachment::tHand* g_hand = nullptr;
attachment::AttachmentSystem* g_system = nullptr;
bool g_pushed = false; // the check pushed the equipped set itself
uint32_t g_findAt = 0;
constexpr uint32_t kFramesToFind = 30; // before the check pushes the equipped set
Mat44 g_restLocal{};
Mat44 g_restWorld{};
Vec4 g_grip{};
Vec4 g_axis{};
Vec4 g_offsets[kMaxTrailPoints]{};
int32_t g_joints[kMaxTrailPoints]{};
float g_reachAngle = 0.0f; // the furthest the sweep has placed the blade
int32_t g_style = -1;
bool g_heroHidden = false;

void ShowHero(bool shown) {
    if (g_hero != nullptr)
        (void)Go_SetClientsActive(g_hero, shown ? kGoClientsEnable : kGoClientsDisable, kGoClientTypeModel,
                                  true, kGoClientsEveryKind);
}

attachment::tHand* BuiltHand() {
    goPlayer* player = goPlayer_Current();
    goSoldier* creature = player != nullptr ? player->creature : nullptr;
    attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    if (system == nullptr || (system->flags & attachment::kAttachmentSystemBuilt) == 0) return nullptr;
    attachment::tHand* found = nullptr;
    int32_t count = 0;
    system->ForEach(0, [&](attachment::tAttachment* a) {
        ++count;
        found = dynamic_cast<attachment::tHand*>(a);
    });
    g_hero = creature != nullptr ? creature->gameObject : nullptr;
    g_system = system;
    g_run.attachments = count;
    g_run.activeSets = system->active.Count();
    return count == 1 && found != nullptr && found->tAttachment::kind == attachment::eKind::kHand ? found
                                                                                                  : nullptr;
}

// Row vectors: p' = p x M. A turn by `angle` about the unit `axis` through `pivot`.
Mat44 TurnAbout(Vec4 pivot, Vec4 axis, float angle) {
    const float x = Vec4_GetX(axis), y = Vec4_GetY(axis), z = Vec4_GetZ(axis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    // The rows of the rotation that turns a row vector (the transpose of the column form).
    const Mat44 r = Mat44_FromRows(Vec4_Set(t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0),
                                   Vec4_Set(t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0),
                                   Vec4_Set(t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0),
                                   Vec4_Set(0, 0, 0, 1));
    const Mat44 to = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0),
                                    Vec4_Set(-Vec4_GetX(pivot), -Vec4_GetY(pivot), -Vec4_GetZ(pivot), 1));
    const Mat44 back = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0),
                                      Vec4_Set(Vec4_GetX(pivot), Vec4_GetY(pivot), Vec4_GetZ(pivot), 1));
    Mat44 a, out;
    Mat44::Mul(to, a, r);
    Mat44::Mul(a, out, back);
    return out;
}

// The axe's world placed at `wanted`: its local is wanted times the inverse of what it hangs from.
Mat44 g_swingWorld{}; // the blade's frame this swing step: the axe's world, or where it would be

void PlaceAxe(const Mat44& wanted) {
    g_swingWorld = wanted;
    if (!g_run.axeSwung) return;
    goGameObject* axe = g_hand->object;
    Mat44 world, joint, local;
    axe->transform.GetWorldMatrix(&world);
    Mat44::Mul(Mat44_Inverse(axe->transform.local), joint, world);
    Mat44::Mul(wanted, local, Mat44_Inverse(joint));
    axe->transform.local = local;
    axe->transform.node.Touch();
}

// The hand entry's trail points: their offsets and, on the axe's skeleton, their joints.
void ReadTrailJoints(const attachment::tHand* hand) {
    const dc::tAttachments_tHand* entry = hand != nullptr ? hand->entry : nullptr;
    const uint32_t count =
        entry != nullptr && entry->WeaponTrailJoints.Data() != nullptr ? entry->WeaponTrailJoints.Count() : 0;
    g_run.trailJoints = int32_t(std::min<uint32_t>(count, kMaxTrailPoints));
    const anmSkeleton* skeleton =
        hand != nullptr && hand->object != nullptr ? hand->object->skeleton : nullptr;
    g_run.jointsFound = 0;
    for (int32_t i = 0; i < g_run.trailJoints; ++i) {
        const dc::tAttachments_tHand_tWeaponTrailJoint& joint = entry->WeaponTrailJoints.Data()[i];
        g_offsets[i] = Vec4_Set(HalfToFloatFast(joint.TrailJointOffset.X.bits),
                                HalfToFloatFast(joint.TrailJointOffset.Y.bits),
                                HalfToFloatFast(joint.TrailJointOffset.Z.bits), 1.0f);
        g_joints[i] = anmSkeleton_FindJointByHash(skeleton, joint.TrailJointName);
        if (g_joints[i] >= 0) ++g_run.jointsFound;
    }
}

// The trail points this frame: through the axe's joints, or the swung frame with no axe.
int32_t TrailPoints(Vec4* out) {
    anmSkeleton* skeleton = g_run.axeSwung ? g_hand->object->skeleton : nullptr;
    // Forced: the check moved the axe since the frame's transform pass.
    if (skeleton != nullptr) anmSkeleton_UpdateWorldMatrices(skeleton, 0, 1);
    for (int32_t i = 0; i < g_run.trailJoints; ++i) {
        Mat44 world = g_swingWorld;
        if (skeleton != nullptr && g_joints[i] >= 0)
            anmSkeleton_GetJointWorldMatrix(skeleton, g_joints[i], &world);
        out[i] = Mat44_Transform(g_offsets[i], world);
    }
    return g_run.trailJoints;
}

// The trail's owner: the axe, or the hero when there is none in the hand.
uint64_t TrailOwner() {
    return GameObjectId_Of(g_run.axeSwung ? g_hand->object : g_hero);
}

bool OnScreen(const camera::View* view, Vec4 at, float out[2]) {
    const Vec4 eye = Mat44_Transform(Vec4_WithW(at, 1.0f), view->ViewMatrix);
    if (!(-Vec4_GetZ(eye) > 0.1f)) return false;
    const Vec4 s = view->WorldToScreenPoint(Vec4_WithW(at, 1.0f));
    out[0] = Vec4_GetX(s), out[1] = Vec4_GetY(s);
    return true;
}

// The middle of the trail points, swung by `angle`, on the screen.
void BladeOnScreen(float angle, float out[2]) {
    const camera::View* view = camera::GetView(1);
    Mat44 turned;
    Mat44::Mul(g_restWorld, turned, TurnAbout(g_grip, g_axis, angle));
    Vec4 sum = Vec4_Zero();
    for (int32_t i = 0; i < g_run.trailJoints; ++i)
        sum = Vec4_Add(sum, Mat44_Transform(g_offsets[i], turned));
    if (view == nullptr || g_run.trailJoints == 0 ||
        !OnScreen(view, Vec4_Scale(sum, 1.0f / float(g_run.trailJoints)), out))
        out[0] = out[1] = 0.0f;
}

// The blade's screen box over the whole swing (its points at every angle).
void ProjectPath() {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr) return;
    float r[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    bool all = true;
    for (int step = 0; step <= 16; ++step) {
        const float angle = kSwingAngle * (2.0f * float(step) / 16.0f - 1.0f);
        Mat44 turned;
        Mat44::Mul(g_restWorld, turned, TurnAbout(g_grip, g_axis, angle));
        for (int32_t i = 0; i < g_run.trailJoints; ++i) {
            float s[2] = {0.0f, 0.0f};
            all = OnScreen(view, Mat44_Transform(g_offsets[i], turned), s) && all;
            r[0] = std::min(r[0], s[0]), r[1] = std::max(r[1], s[0]);
            r[2] = std::min(r[2], s[1]), r[3] = std::max(r[3], s[1]);
        }
    }
    g_run.projected = all && g_run.trailJoints > 0 && OnScreen(view, g_grip, g_run.grip);
    for (int i = 0; i < 4; ++i) g_run.box[i] = r[i] + (i % 2 == 0 ? -0.01f : 0.01f);
}

void Finish() {
    if (g_phase != kFind && g_hero != nullptr)
        trails::TrailSystem::ClearTrail(TrailOwner(), kWeaponTrailRendererKind);
    if (!g_run.axeSwung) {
        g_run.restored = g_phase != kFind;
    } else if (g_hand != nullptr && g_hand->object != nullptr) {
        g_hand->object->transform.local = g_restLocal;
        g_hand->object->transform.node.Touch();
        Mat44 world;
        g_hand->object->transform.GetWorldMatrix(&world);
        float error = 0.0f;
        for (int row = 0; row < 4; ++row)
            error = std::max(error, Vec4_GetX(Vec4_Length3(Vec4_Sub(world.r[row], g_restWorld.r[row]))));
        g_run.restored = error < 1e-4f;
    }
    if (g_heroHidden) ShowHero(true);
    g_heroHidden = false;
    if (g_pushed && g_system != nullptr) (void)g_system->PopAttachmentSetByName("ATT_HeroAxeEquipped");
    g_pushed = false;
    CameraServices_ClearFixedView();
    g_phase = kRestored;
    g_run.done = true;
}

// The camera on the blade's lit side and the swing's axis, from the rest frame.
void StartSwing() {
    g_style = trails::TrailSystem::FindStyle(StringHash64NoCase("TRS_Axe"));
    g_run.style = g_style;
    g_run.styleCount = trails::TrailSystem::StyleCount();
    g_run.styleModels = static_cast<int32_t>(TrailDrawServices_Totals().styleModels);
    g_run.styled = g_style >= 0 && g_run.styleModels > 0;
    if (!g_run.styled) return Finish();
    g_grip = Mat44_Transform(Vec4_Set(0, 0, 0, 1), g_restWorld);
    // The camera as the held axe's check puts it: from the lit side, above the hand.
    const float at[3] = {Vec4_GetX(g_grip), Vec4_GetY(g_grip) + 0.25f, Vec4_GetZ(g_grip)};
    const float eye[3] = {at[0] + 1.5f, at[1] + 0.7f, at[2] - 1.5f};
    // The swing turns about the view's axis: the blade sweeps the picture's plane.
    const Vec4 view = Vec4_Set(at[0] - eye[0], at[1] - eye[1], at[2] - eye[2], 0.0f);
    g_axis = Vec4_Scale(view, 1.0f / Vec4_GetX(Vec4_Length3(view)));
    g_swingWorld = g_restWorld;
    ShowHero(false);
    g_heroHidden = true;
    g_run.fixed = CameraServices_SetFixedView(eye, at);
    if (!g_run.fixed) return Finish();
    for (int s = 0; s < kShots; ++s)
        std::snprintf(g_paths[s], sizeof g_paths[s], "%s/trail_swing_%s.png", apptest::QuietRunSaveDir(),
                      s == kSwing ? "swing" : "rest");
    g_stepAt = Frame_Number();
    g_phase = kSettle;
}

void Begin() {
    goGameObject* axe = g_hand->object;
    g_run.hasItem = axe != nullptr;
    g_run.ready = g_hand->IsHeldReady();
    g_run.onHero = axe != nullptr && axe->transform.node.parent == g_hero;
    g_run.held = g_run.hasItem && g_run.ready && g_run.onHero;
    // A hand just made may not hold its item ready yet: looked at again next frame.
    if (!g_run.held) {
        g_hand = nullptr;
        return;
    }
    g_run.axeSwung = true;
    g_restLocal = axe->transform.local;
    axe->transform.GetWorldMatrix(&g_restWorld);
    ReadTrailJoints(g_hand);
    // At rest the joints' points are the axe's frame times the offsets: the root is the axe's frame.
    g_swingWorld = g_restWorld;
    Vec4 points[kMaxTrailPoints];
    const int32_t count = TrailPoints(points);
    for (int32_t i = 0; i < count; ++i)
        g_run.pointError = std::max(
            g_run.pointError,
            Vec4_GetX(Vec4_Length3(Vec4_Sub(points[i], Mat44_Transform(g_offsets[i], g_restWorld)))));
    StartSwing();
}

// No axe in the hand: the blade's path alone about the hand joint, as an upright axe's frame there.
void BeginWithoutAxe() {
    g_run.axeSwung = false;
    Mat44 hero;
    g_hero->transform.GetWorldMatrix(&hero);
    Vec4 at = Mat44_Transform(Vec4_Set(0, 1, 0, 1), hero);
    if (g_hand != nullptr) at = g_hand->GetHandJointPosition();
    g_restWorld = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0),
                                 Vec4_WithW(at, 1.0f));
    ReadTrailJoints(g_hand);
    StartSwing();
}

// One frame of the sweep: the axe turned one way, its trail points to the trail renderer.
void SwingStep() {
    const float f = std::min(float(g_swingFrame++), kSweepFrames);
    const float angle = kSwingAngle * (2.0f * f / kSweepFrames - 1.0f);
    g_reachAngle = angle;
    Mat44 wanted;
    Mat44::Mul(g_restWorld, wanted, TurnAbout(g_grip, g_axis, angle));
    PlaceAxe(wanted);
    Vec4 points[kMaxTrailPoints];
    const int32_t count = TrailPoints(points);
    for (int32_t i = 0; i < count; ++i)
        g_run.pointError =
            std::max(g_run.pointError,
                     Vec4_GetX(Vec4_Length3(Vec4_Sub(points[i], Mat44_Transform(g_offsets[i], wanted)))));
    const float colour[4] = {1, 1, 1, 1};
    TrailRenderer_AddSample(TrailOwner(), kWeaponTrailRendererKind, nullptr, points, count, points[count - 1],
                            0.2f, 1.0f, colour, g_style);
    const TrailDrawTotals totals = TrailDrawServices_Totals();
    g_run.listed = std::max(g_run.listed, totals.listed);
    g_run.written3 = std::max(g_run.written3, totals.written);
    g_run.packets = std::max(g_run.packets, totals.packets);
}

// Arms a capture of the next frame begun; true once it is written.
bool Capture(Shot shot) {
    if (!g_armed) {
        DxGetRenderThread().WaitAllPresented();
        DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_paths[shot]);
        g_armed = true;
        return false;
    }
    if (!DxPresentCaptureWritten()) return false;
    g_armed = false;
    g_run.written[shot] = true;
    return true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_phase == kFind && g_hero == nullptr) {
        goPlayer* player = goPlayer_Current();
        g_run.hero = player != nullptr && player->creature != nullptr;
        if (!g_run.hero) return Finish();
    }
    attachment::tHand* hand = BuiltHand();
    if (g_hand != nullptr && hand != g_hand) return Finish(); // the set changed under the check
    if (apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) return Finish();
    switch (g_phase) {
    case kFind:
        if (g_findAt == 0) g_findAt = Frame_Number();
        if (hand != nullptr) {
            g_hand = hand;
            Begin();
        }
        // The hero not holding the axe by now: the check equips it itself, as a script would;
        // with still none, the blade's path is swung alone.
        if (g_phase == kFind && !g_pushed && g_system != nullptr &&
            Frame_Number() >= g_findAt + kFramesToFind) {
            g_pushed = g_system->PushAttachmentSetByName("ATT_HeroAxeEquipped", 300);
            g_run.pushed = g_pushed;
        }
        if (g_phase == kFind && g_hero != nullptr && Frame_Number() >= g_findAt + 3 * kFramesToFind) {
            g_hand = hand;
            BeginWithoutAxe();
            g_hand = nullptr;
        }
        return;
    case kSettle:
        if (Frame_Number() < g_stepAt + kFramesToSettle) return;
        ProjectPath();
        if (!g_run.projected) return Finish();
        g_phase = kSwinging;
        g_stepAt = Frame_Number();
        return SwingStep();
    case kSwinging:
        SwingStep();
        if (Frame_Number() < g_stepAt + kFramesSwinging) return;
        if (!Capture(kSwing)) return;
        // The picture shows the blade no further than the sweep has placed it.
        BladeOnScreen(-kSwingAngle, g_run.from);
        BladeOnScreen(g_reachAngle, g_run.reach);
        // At rest where the hand holds it: the trail takes no more samples and expires.
        if (g_run.axeSwung) {
            g_hand->object->transform.local = g_restLocal;
            g_hand->object->transform.node.Touch();
        }
        g_phase = kResting;
        g_stepAt = Frame_Number();
        return;
    case kResting:
        if (Frame_Number() < g_stepAt + kFramesToExpire) return;
        if (!g_armed) g_run.restListed = TrailDrawServices_Totals().listed;
        if (Capture(kRest)) Finish();
        return;
    case kRestored:
        return;
    }
}

// The trail's colour: the material's cyan tint under the light, far from the hero's red and the
// ground's browns.
bool TrailColoured(const unsigned char* p) {
    const int r = p[0], g = p[1], b = p[2];
    return b >= 48 && 10 * b > 16 * r && 10 * g > 12 * r;
}

float Wrapped(float a) {
    return std::remainder(a, 6.2831853f);
}

// The screen angle about the grip, in pixels, of a point given as fractions of the frame.
float ScreenAngle(float fx, float fy) {
    return std::atan2((fy - g_run.grip[1]) * float(g_run.height), (fx - g_run.grip[0]) * float(g_run.width));
}

void Compare() {
    if (!g_run.written[kSwing] || !g_run.written[kRest]) return;
    int w[2] = {}, h[2] = {}, channels = 0;
    unsigned char* swing = stbi_load(g_paths[kSwing], &w[0], &h[0], &channels, 4);
    unsigned char* rest = stbi_load(g_paths[kRest], &w[1], &h[1], &channels, 4);
    if (swing != nullptr && rest != nullptr && w[0] == w[1] && h[0] == h[1]) {
        g_run.width = w[0], g_run.height = h[0];
        const float reach = ScreenAngle(g_run.reach[0], g_run.reach[1]);
        g_run.sweep = Wrapped(reach - ScreenAngle(g_run.from[0], g_run.from[1]));
        const float way = g_run.sweep < 0.0f ? -1.0f : 1.0f;
        double sum[3] = {};
        for (int y = 0; y < g_run.height; ++y)
            for (int x = 0; x < g_run.width; ++x) {
                const size_t at = (size_t(y) * size_t(g_run.width) + size_t(x)) * 4;
                const float fx = (float(x) + 0.5f) / float(g_run.width),
                            fy = (float(y) + 0.5f) / float(g_run.height);
                const bool inBox =
                    fx >= g_run.box[0] && fx <= g_run.box[1] && fy >= g_run.box[2] && fy <= g_run.box[3];
                int difference = 0;
                for (int c = 0; c < 3; ++c) difference += std::abs(int(swing[at + c]) - int(rest[at + c]));
                if (inBox && TrailColoured(rest + at)) ++g_run.restTrailPixels;
                if (difference <= kChanged || !TrailColoured(swing + at)) continue;
                if (!inBox) {
                    ++g_run.trailElsewhere;
                    continue;
                }
                ++g_run.trailPixels;
                if (way * Wrapped(ScreenAngle(fx, fy) - reach) > kAheadMargin)
                    ++g_run.ahead;
                else
                    ++g_run.behind;
                for (int c = 0; c < 3; ++c) sum[c] += swing[at + c];
            }
        if (g_run.trailPixels > 0)
            for (int c = 0; c < 3; ++c) g_run.colour[c] = float(sum[c] / double(g_run.trailPixels));
    }
    stbi_image_free(swing);
    stbi_image_free(rest);
}

const bool kJoined = apptest::JoinSampleRun({"level", "trail swing", kTurn,
                                             [] {
                                                 g_run = TrailSwingRun{};
                                                 g_phase = kFind;
                                                 g_stepAt = 0;
                                                 g_swingFrame = 0;
                                                 g_armed = false;
                                                 g_hero = nullptr;
                                                 g_hand = nullptr;
                                                 g_system = nullptr;
                                                 g_pushed = false;
                                                 g_findAt = 0;
                                                 g_style = -1;
                                                 g_heroHidden = false;
                                             },
                                             &Observe, [] { return g_run.done; },
                                             [](apptest::SampleRecord& record) {
                                                 Compare();
                                                 record.Put("trailswing.run", g_run);
                                             }});

TEST(TrailSwingBoot, ASwungAxesTrailIsWrittenAndDrawnInTheViews) {
    WYRM_SAMPLE_RUN(record, "level");
    const TrailSwingRun run = record.Get<TrailSwingRun>("trailswing.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.hero);
    if (!run.axeSwung)
        std::printf(
            "trail swing: no axe in the hero's hand (item %d, ready %d, on the hero %d; %d attachments, "
            "%u active sets; the check's push of the equipped set %s): the blade's path swung alone\n",
            run.hasItem, run.ready, run.onHero, run.attachments, run.activeSets,
            run.pushed ? "taken" : "refused");
    ASSERT_TRUE(run.styled) << "\"TRS_Axe\" found (style " << run.style << " of " << run.styleCount
                            << "), its model \"MDL_TRS_Axe\" made a render object (" << run.styleModels
                            << ")";
    ASSERT_TRUE(run.fixed);
    ASSERT_TRUE(run.projected) << "the hand entry's trail points (" << run.trailJoints
                               << ") and the blade's path lie before the camera";
    std::printf(
        "trail swing: %u trails listed, %u written, %u packets a frame at most; %u trail-coloured "
        "pixels differ in the path's box (%.3f-%.3f, %.3f-%.3f), %u elsewhere; %u at rest there; mean "
        "colour %.0f %.0f %.0f; %u behind the blade, %u ahead (swept %.2f rad on the screen); %d of %d trail "
        "joints found, %.4f m off the swung frame at most\n",
        run.listed, run.written3, run.packets, run.trailPixels, run.box[0], run.box[1], run.box[2],
        run.box[3], run.trailElsewhere, run.restTrailPixels, run.colour[0], run.colour[1], run.colour[2],
        run.behind, run.ahead, run.sweep, run.jointsFound, run.trailJoints, run.pointError);
    EXPECT_EQ(run.listed, 1u) << "the axe's trail listed for drawing";
    EXPECT_EQ(run.written3, 1u) << "its quads written into the renderer's vertex copy";
    EXPECT_GE(run.packets, 1u) << "drawn in a view";
    ASSERT_TRUE(run.written[kSwing] && run.written[kRest]) << "both presents captured";
    EXPECT_EQ(run.restListed, 0u) << "the trail expired at rest";
    EXPECT_GE(run.trailPixels, kTrailPixelsWanted) << "the ribbon seen mid-swing along the blade's path";
    EXPECT_EQ(run.restTrailPixels, 0u) << "no trail colour there once the trail is gone";
    if (run.axeSwung) {
        EXPECT_GE(run.trailJoints, 2) << "the hand entry carries the axe's trail points";
        EXPECT_EQ(run.jointsFound, run.trailJoints) << "each on a joint of the axe's skeleton";
        EXPECT_LT(run.pointError, 1e-3f) << "the points ride on the axe";
    }
    EXPECT_GT(std::fabs(run.sweep), 0.3f) << "the blade swept on the screen before the capture";
    EXPECT_GE(run.behind, kTrailPixelsWanted) << "the ribbon lies on the side the blade came from";
    EXPECT_LE(run.ahead, run.behind / 20) << "and not past where the blade has reached";
    EXPECT_TRUE(run.restored) << "the axe back where the hand holds it";
}

} // namespace
} // namespace trail_swing_boot
