// The running sample (the shared run "pixels", app/tests/sample_run.h): the hero and the shrine's
// walker are drawn as bodies skinned on their skeletons. With the game camera fixed on the hero
// where it stands, the present is captured with the hero's model on and again with it off (the
// walker's off too, so nothing else changes): the pixels that differ are its body, a figure
// standing upright in the middle of the view. With the camera fixed on the walking shrine, two
// presents some frames apart and one without its model give its silhouette at two moments of its
// walk: laid over each other by the torso, they differ most in the legs.
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/shrine_region.h"
#include "app/tests/view_region.h"
#include "cinematics/visibility.h"
#include "gameobjects/go_game_object.h"
#include "render/dx11/dx_render_thread.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace skinned_bodies_boot {
namespace {

constexpr int kTurn = 7; // after the shrine entities' capture, the last: it moves the camera and hides bodies
constexpr uint32_t kFramesToSettle = 12;   // after the camera moved: the frame's history follows it
constexpr uint32_t kFramesHidden = 8;      // past the frames in flight
constexpr uint32_t kFramesOfTheWalk = 15;  // between the walker's two captures: about half a step
constexpr uint32_t kFramesOfTheTurn = 400; // at most

// The captures, in the order taken.
enum Shot { kHeroShown, kHeroHidden, kWalkFirst, kWalkLater, kWalkerHidden, kShots };
constexpr const char* kShotNames[kShots] = {"hero_shown", "hero_hidden", "walk_first", "walk_later",
                                            "walker_hidden"};

struct BodiesRun {
    bool heroFound = false, shrineFound = false;
    float heroAt[3] = {}, heroSpawn[3] = {};
    float shrineAt[2][3] = {}; // at the walker's two captures
    bool fixed[kShots] = {};
    bool written[kShots] = {};
    // Where the view draws the hero and the walker (x0, x1, y0, y1, fractions of the frame): only
    // there do their silhouettes count (hiding the shrine's models hides its ring set too).
    float heroBox[4] = {0, 1, 0, 1}, walkerBox[4] = {0, 1, 0, 1};
    // Where the lantern's sprites fly in the hero's two captures: left out of their comparison.
    float lanternBox[4] = {1, 0, 1, 0};
};

BodiesRun g_run;
char g_paths[kShots][512];
int g_shot = 0;
uint32_t g_stepAt = 0; // the frame the current shot's wait began
bool g_armed = false;
bool g_done = false;
goGameObject* g_hero = nullptr;
goGameObject* g_shrine = nullptr;

void Position(goGameObject* object, float out[3]) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    float t[4];
    Vec4_Store(world.r[3], t);
    std::copy(t, t + 3, out);
}

// The view of a body standing at `at`: from `x` and `z` away and a little above, at its middle.
bool FixViewOn(const float at[3], float x, float z) {
    const float eye[3] = {at[0] + x, at[1] + 1.2f, at[2] + z};
    const float middle[3] = {at[0], at[1] + 0.95f, at[2]};
    return CameraServices_SetFixedView(eye, middle);
}

// A body's models off (or on again) at once; its other clients stay.
constexpr int32_t kModelType = 12;
void Hide(goGameObject* object, bool hidden) {
    if (object != nullptr)
        (void)Go_SetClientsActive(object, hidden ? kGoClientsDisable : kGoClientsEnable, kModelType, true,
                                  kGoClientsEveryKind);
}

void Prepare() {
    g_run = BodiesRun{};
    for (int s = 0; s < kShots; ++s)
        std::snprintf(g_paths[s], sizeof g_paths[s], "%s/bodies_%s.png", apptest::QuietRunSaveDir(),
                      kShotNames[s]);
    g_shot = 0;
    g_stepAt = 0;
    g_armed = false;
    g_done = false;
    g_hero = g_shrine = nullptr;
}

// What the shot waits for once its camera is set: frames to settle (or for the hidden body to
// leave the frames in flight, or for the walk to go on).
uint32_t FramesBefore(int shot) {
    switch (shot) {
    case kHeroHidden:
    case kWalkerHidden:
        return kFramesHidden;
    case kWalkLater:
        return kFramesOfTheWalk;
    default:
        return kFramesToSettle;
    }
}

// Each shot: set up (camera, hiding), wait, capture, note.
void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0 || g_done) return;
    if (g_hero == nullptr) {
        goPlayer* player = goPlayer_Current();
        g_hero = apptest::SampleHero();
        g_shrine = apptest::SampleLevelObject("GO_Shrine");
        g_run.heroFound = g_hero != nullptr;
        g_run.shrineFound = g_shrine != nullptr;
        if (g_hero == nullptr || g_shrine == nullptr) {
            g_done = true;
            return;
        }
        Position(g_hero, g_run.heroAt);
        float spawn[4];
        Vec4_Store(player->creature->spawnTransform.r[3], spawn);
        std::copy(spawn, spawn + 3, g_run.heroSpawn);
    }
    if (g_stepAt == 0) {
        switch (g_shot) {
        case kHeroShown:
            // Each body is seen alone: the other, walking in the distance, would change its pixels.
            Hide(g_shrine, true);
            g_run.fixed[g_shot] = FixViewOn(g_run.heroAt, 0.0f, -6.0f);
            break;
        case kHeroHidden:
            g_run.fixed[g_shot] = true;
            Hide(g_hero, true);
            break;
        case kWalkFirst:
            Hide(g_shrine, false);
            Position(g_shrine, g_run.shrineAt[0]);
            // From its right (+x, the side the sun lights), where its legs' swing shows: from
            // before it, the static ring set ahead and to its right would fall in its box.
            g_run.fixed[g_shot] = FixViewOn(g_run.shrineAt[0], 4.5f, 0.0f);
            break;
        case kWalkLater:
            g_run.fixed[g_shot] = true;
            break;
        case kWalkerHidden:
            g_run.fixed[g_shot] = true;
            Hide(g_shrine, true);
            break;
        default:
            break;
        }
        g_stepAt = Frame_Number();
        return;
    }
    if (!g_armed) {
        if (Frame_Number() < g_stepAt + FramesBefore(g_shot)) return;
        DxGetRenderThread().WaitAllPresented();
        DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_paths[g_shot]);
        if (g_shot == kWalkLater) Position(g_shrine, g_run.shrineAt[1]);
        if (g_shot == kHeroShown || g_shot == kHeroHidden)
            (void)apptest::AddLanternParticlesRegion(g_run.lanternBox);
        if (g_shot == kHeroShown || g_shot == kWalkFirst) {
            // The walker's box reaches less far ahead: its static ring set, which goes with its
            // models, lies beyond.
            const std::vector<std::array<float, 4>> boxes =
                apptest::WalkingBodyRegions({g_shot == kHeroShown ? g_hero : g_shrine}, 1.2f);
            if (!boxes.empty())
                std::copy(boxes[0].begin(), boxes[0].end(),
                          g_shot == kHeroShown ? g_run.heroBox : g_run.walkerBox);
        }
        g_armed = true;
        return;
    }
    if (!DxPresentCaptureWritten()) return;
    g_run.written[g_shot] = true;
    g_armed = false;
    g_stepAt = 0;
    if (++g_shot == kShots) {
        Hide(g_shrine, false);
        Hide(g_hero, false);
        CameraServices_ClearFixedView();
        g_done = true;
    }
}

bool Done() {
    return g_done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn;
}

struct PictureSize {
    int width, height;
};

// After the run: the objects are gone, only the captures are read.
void Finish(apptest::SampleRecord& record) {
    CameraServices_ClearFixedView();
    record.Put("skinned bodies.run", g_run);
    for (int s = 0; s < kShots; ++s) {
        const std::string key = std::string("skinned bodies.") + kShotNames[s];
        PictureSize size{};
        int channels = 0;
        unsigned char* pixels =
            g_run.written[s] ? stbi_load(g_paths[s], &size.width, &size.height, &channels, 4) : nullptr;
        record.Put(key + ".size", size);
        record.PutArray(key, pixels, pixels != nullptr ? size_t(size.width) * size_t(size.height) * 4 : 0);
        stbi_image_free(pixels);
    }
}

const bool kJoined =
    apptest::JoinSampleRun({"pixels", "skinned bodies", kTurn, &Prepare, &Observe, &Done, &Finish});

// The pixels where two captures differ (past 24 in a channel) and the box around them, within
// `box` and outside `aside`.
struct Difference {
    uint64_t pixels = 0;
    int left = 0, top = 0, right = -1, bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};
bool Differs(const uint8_t* a, const uint8_t* b) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > 24) return true;
    return false;
}
constexpr float kNoRegion[4] = {1, 0, 1, 0};
Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, PictureSize size,
                   const float box[4], const float aside[4] = kNoRegion) {
    Difference d;
    d.left = size.width;
    d.top = size.height;
    const int x0 = int(box[0] * float(size.width)), x1 = int(box[1] * float(size.width));
    const int y0 = int(box[2] * float(size.height)), y1 = int(box[3] * float(size.height));
    for (int y = std::max(y0, 0); y <= std::min(y1, size.height - 1); ++y)
        for (int x = std::max(x0, 0); x <= std::min(x1, size.width - 1); ++x) {
            const size_t at = (size_t(y) * size_t(size.width) + size_t(x)) * 4;
            if (apptest::InRegion(aside, (float(x) + 0.5f) / float(size.width),
                                  (float(y) + 0.5f) / float(size.height)) ||
                !Differs(&a[at], &b[at]))
                continue;
            ++d.pixels;
            d.left = std::min(d.left, x);
            d.right = std::max(d.right, x);
            d.top = std::min(d.top, y);
            d.bottom = std::max(d.bottom, y);
        }
    return d;
}

struct Shots {
    BodiesRun run;
    PictureSize size{};
    std::vector<uint8_t> pixels[kShots];
};
Shots ReadShots(const apptest::SampleRecord& record) {
    Shots s;
    s.run = record.Get<BodiesRun>("skinned bodies.run");
    for (int k = 0; k < kShots; ++k) {
        const std::string key = std::string("skinned bodies.") + kShotNames[k];
        s.size = record.Get<PictureSize>(key + ".size");
        s.pixels[k] = record.Array<uint8_t>(key);
    }
    return s;
}
bool AllRead(const Shots& s) {
    for (const std::vector<uint8_t>& p : s.pixels)
        if (p.empty() || p.size() != size_t(s.size.width) * size_t(s.size.height) * 4) return false;
    return true;
}

// The hero at its spawn, seen from behind: its body is a figure standing in the middle of
// the view, much taller than wide (the ring it was drawn as lay flat, wider than tall).
TEST(SkinnedBodiesBoot, TheHerosBodyStandsAtItsSpawn) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    const Shots s = ReadShots(record);
    ASSERT_TRUE(s.run.heroFound) << "no player creature";
    const float dx = s.run.heroAt[0] - s.run.heroSpawn[0], dz = s.run.heroAt[2] - s.run.heroSpawn[2];
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), 0.1f) << "the hero is not where it spawned";
    ASSERT_TRUE(s.run.fixed[kHeroShown]) << "the camera took no view of the hero";
    ASSERT_TRUE(AllRead(s)) << "a capture is missing";
    const Difference body =
        Compare(s.pixels[kHeroShown], s.pixels[kHeroHidden], s.size, s.run.heroBox, s.run.lanternBox);
    std::printf("hero: %llu pixels in %d x %d at (%d, %d); the lantern's sprites left out in (%.3f-%.3f, "
                "%.3f-%.3f)\n",
                static_cast<unsigned long long>(body.pixels), body.Width(), body.Height(), body.left,
                body.top, s.run.lanternBox[0], s.run.lanternBox[1], s.run.lanternBox[2], s.run.lanternBox[3]);
    ASSERT_GT(body.pixels, 1000u) << "the hero's body is not drawn";
    EXPECT_GT(body.Height(), 2 * body.Width()) << "the hero's body does not stand upright";
    const float centreX = 0.5f * float(body.left + body.right) / float(s.size.width);
    const float centreY = 0.5f * float(body.top + body.bottom) / float(s.size.height);
    EXPECT_NEAR(centreX, 0.5f, 0.1f) << "the body is not where the hero stands";
    EXPECT_NEAR(centreY, 0.5f, 0.15f) << "the body is not where the hero stands";
}

// A body's silhouette: the pixels where its capture differs from the one without it.
struct Silhouette {
    PictureSize size{};
    std::vector<bool> in;
    Difference box;
    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < size.width && y < size.height &&
               in[size_t(y) * size_t(size.width) + size_t(x)];
    }
};
Silhouette SilhouetteOf(const std::vector<uint8_t>& with, const std::vector<uint8_t>& without,
                        PictureSize size, const float box[4]) {
    Silhouette s;
    s.size = size;
    s.box = Compare(with, without, size, box);
    s.in.assign(size_t(size.width) * size_t(size.height), false);
    for (int y = s.box.top; y <= s.box.bottom; ++y)
        for (int x = s.box.left; x <= s.box.right; ++x) {
            const size_t p = size_t(y) * size_t(size.width) + size_t(x);
            s.in[p] = Differs(&with[4 * p], &without[4 * p]);
        }
    return s;
}
// The centre column of the silhouette's upper band (its torso and head), which moves with the body
// but hardly with its pose.
float UpperCentre(const Silhouette& s) {
    double sum = 0.0, n = 0.0;
    for (int y = s.box.top; y <= s.box.top + s.box.Height() * 45 / 100; ++y)
        for (int x = s.box.left; x <= s.box.right; ++x)
            if (s.At(x, y)) sum += x, n += 1.0;
    return n > 0.0 ? float(sum / n) : 0.0f;
}
// The two silhouettes laid over each other by their tops and upper centres: the pixels only one of
// them covers, in the upper band (torso and head) and the lower one (the legs).
struct PoseChange {
    uint64_t upper = 0, lower = 0;
};
PoseChange ComparePoses(const Silhouette& a, const Silhouette& b) {
    const int dx = int(std::lround(UpperCentre(b) - UpperCentre(a))), dy = b.box.top - a.box.top;
    const int height = a.box.Height();
    PoseChange out;
    for (int y = a.box.top - 4; y <= a.box.bottom + 4; ++y)
        for (int x = std::min(a.box.left, b.box.left - dx) - 4;
             x <= std::max(a.box.right, b.box.right - dx) + 4; ++x) {
            if (a.At(x, y) == b.At(x + dx, y + dy)) continue;
            const int row = y - a.box.top;
            if (row <= height * 45 / 100) ++out.upper;
            if (row >= height * 55 / 100) ++out.lower;
        }
    return out;
}

// The walking shrine: two moments of its walk some frames apart. Laid over each other where its
// torso is (its walk carries the whole body along, and back at the loop), the two silhouettes
// differ in their lower half, where the legs swing, far more than in their upper half: the pose
// changed, not only the place (a rigid body moved whole differs in neither).
TEST(SkinnedBodiesBoot, TheWalkersLegsMoveAsItWalks) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    const Shots s = ReadShots(record);
    ASSERT_TRUE(s.run.shrineFound);
    ASSERT_TRUE(s.run.fixed[kWalkFirst]) << "the camera took no view of the shrine";
    ASSERT_TRUE(AllRead(s)) << "a capture is missing";
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(s.run.shrineAt[0][a], s.run.shrineAt[1][a], 1e-3f) << "the shrine's object moved";
    const Silhouette first =
        SilhouetteOf(s.pixels[kWalkFirst], s.pixels[kWalkerHidden], s.size, s.run.walkerBox);
    const Silhouette later =
        SilhouetteOf(s.pixels[kWalkLater], s.pixels[kWalkerHidden], s.size, s.run.walkerBox);
    // Seen from its side, a stride spreads its feet up to some two thirds of its height apart.
    for (const Silhouette* body : {&first, &later}) {
        ASSERT_GT(body->box.pixels, 1000u) << "the walker's body is not drawn";
        EXPECT_GT(body->box.Height(), body->box.Width()) << "the walker's body does not stand upright";
    }
    const PoseChange change = ComparePoses(first, later);
    std::printf("walker: %llu and %llu pixels, %d and %d high; laid over each other %llu differ in the upper "
                "half, %llu in the lower\n",
                static_cast<unsigned long long>(first.box.pixels),
                static_cast<unsigned long long>(later.box.pixels), first.box.Height(), later.box.Height(),
                static_cast<unsigned long long>(change.upper), static_cast<unsigned long long>(change.lower));
    // Measured from its side: 3069 in the lower half, 349 in the upper (its torso sways and bobs) of 4744.
    EXPECT_GT(change.lower * 10, first.box.pixels) << "the walker's legs did not move";
    EXPECT_GT(2 * change.lower, 3 * change.upper) << "not its legs moved the most";
}

} // namespace
} // namespace skinned_bodies_boot
