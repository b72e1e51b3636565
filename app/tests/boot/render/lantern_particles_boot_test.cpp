// The lantern's particles in the running game (the shared run "level", app/tests/sample_run.h):
// "GO_Lantern" carries the sprite system "PS_Lantern", whose omni emitter sends its particles out
// from the lantern over their two seconds while their colour runs down the ramp from warm yellow
// through orange to dark red, fading in and out by its opacity ramp. With the game camera fixed on the
// lantern a present is written while the system runs and another once its clients are off and its particles
// have gone: the warm colour of the ramp fills the region above the lantern in the first and not in the
// second. The system's parm is bound to the material its record depends on, "MTL_Zez100_LanternSprite".
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/view_region.h"
#include "cinematics/visibility.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_view.h"
#include "render/dx11/dx_render_thread.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/scene/ren_particle_clients.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lantern_particles_boot {
namespace {

constexpr int kTurn = 122;
constexpr uint32_t kFramesOfTheTurn = 600;
constexpr uint32_t kFramesToFill = 90;  // the emitter's particles out to their lifespan
constexpr uint32_t kFramesToEmpty = 60; // past the last particle's lifespan and the frames in flight
// The emitter runs steadily (the system's cap is above its rate times the lifespan), so every
// frame holds sprites of every age; a thin active picture is still taken again, a few times, 20
// frames on.
constexpr int kActiveTries = 5;
constexpr uint32_t kFramesBetweenTries = 20;
constexpr uint32_t kWarmEnough = 40;
constexpr int32_t kParticleServer = 13;
constexpr float kAbove[2] = {0.4f, 2.0f}; // the region's height above the lantern, metres
constexpr float kHalfWidth = 1.2f;

enum Shot { kActive, kInactive, kShots };
constexpr const char* kShotNames[kShots] = {"active", "inactive"};

struct Region {
    int left, top, right, bottom; // pixels, inclusive
};
struct LanternRun {
    bool done, found, fixed, projected;
    char material[32]; // the name of the material bound to the system's parm, "" when none
    bool written[kShots];
    float lantern[3];
    float box[4]; // x0, x1, y0, y1: fractions of the frame, y down
    int width, height;
    uint32_t warm[kShots]; // pixels of the ramp's colour in the region
    uint32_t regionPixels;
    int activeTries;
};

LanternRun g_run{};
char g_paths[kShots][512];
goGameObject* g_lantern = nullptr;
int g_shot = 0;
uint32_t g_changedAt = 0;
bool g_armed = false;

void Finish() {
    if (g_lantern != nullptr)
        (void)Go_SetClientsActive(g_lantern, kGoClientsEnable, kParticleServer, true, kGoClientsEveryKind);
    CameraServices_ClearFixedView();
    g_run.done = true;
}

// The region above the lantern as the view draws it: the box around the corners of a slab kHalfWidth
// to either side and kAbove over it, facing the camera.
bool Project() {
    return apptest::SlabRegion(g_run.lantern, kHalfWidth, kAbove, g_run.box) && g_run.box[1] > g_run.box[0] &&
           g_run.box[3] > g_run.box[2];
}

// The ramp runs from (1, 0.85, 0.4) through (1, 0.5, 0.1) to (0.4, 0.1, 0.05): red well above
// blue and green not above red. The sun lights the sprites (about 1.5 times the ramp here), so
// its yellow end reaches the picture's top in red and green: blue well below both counts too.
// The level's stone, floor, sky and the lantern's hanger hold neither.
bool Warm(const uint8_t* p) {
    const int r = p[0], g = p[1], b = p[2];
    return r >= 90 && g <= r && (r - b >= 70 || (r - b >= 25 && g - b >= 25));
}

// The warm pixels of one shot's picture inside the region (the region fixed by the first shot).
uint32_t CountShot(int shot) {
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(g_paths[shot], &w, &h, &channels, 4);
    uint32_t warm = 0, region = 0;
    if (pixels != nullptr) {
        g_run.width = w, g_run.height = h;
        const Region r{int(g_run.box[0] * float(w)), int(g_run.box[2] * float(h)),
                       std::min(int(g_run.box[1] * float(w)), w - 1),
                       std::min(int(g_run.box[3] * float(h)), h - 1)};
        for (int y = std::max(r.top, 0); y <= r.bottom; ++y)
            for (int x = std::max(r.left, 0); x <= r.right; ++x) {
                ++region;
                warm += Warm(pixels + (size_t(y) * size_t(w) + size_t(x)) * 4) ? 1u : 0u;
            }
    }
    stbi_image_free(pixels);
    g_run.regionPixels = region;
    return warm;
}

void Start() {
    g_lantern = apptest::SampleLevelObject("GO_Lantern");
    g_run.found = g_lantern != nullptr && g_lantern->FirstClient(kParticleServer) != nullptr;
    if (!g_run.found) return Finish();
    for (goClient* c = g_lantern->FirstClient(kParticleServer); c != nullptr; c = c->objectLink) {
        if (c->Kind() != particle::kKindSystem) continue;
        const auto* parm =
            static_cast<const particle::SystemClientParm*>(static_cast<const particle::System*>(c)->parm);
        const auto* material = static_cast<const renMaterialClientParm*>(parm->material);
        if (material != nullptr) std::snprintf(g_run.material, sizeof g_run.material, "%s", material->name);
    }
    Mat44 world;
    g_lantern->transform.GetWorldMatrix(&world);
    g_run.lantern[0] = Vec4_GetX(world.r[3]), g_run.lantern[1] = Vec4_GetY(world.r[3]);
    g_run.lantern[2] = Vec4_GetZ(world.r[3]);
    // From 3.5 m before it (towards the level's lower z) and a little above, at its middle height.
    const float eye[3] = {g_run.lantern[0], g_run.lantern[1] + 1.4f, g_run.lantern[2] - 3.5f};
    const float at[3] = {g_run.lantern[0], g_run.lantern[1] + 1.0f, g_run.lantern[2]};
    g_run.fixed = CameraServices_SetFixedView(eye, at);
    if (!g_run.fixed) return Finish();
    g_changedAt = Frame_Number();
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_lantern == nullptr) return Start();
    if (apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) return Finish();
    if (!g_armed) {
        if (Frame_Number() < g_changedAt + (g_shot == kActive ? kFramesToFill : kFramesToEmpty)) return;
        DxGetRenderThread().WaitAllPresented();
        if (g_shot == kActive) g_run.projected = Project();
        std::snprintf(g_paths[g_shot], sizeof g_paths[g_shot], "%s/lantern_particles_%s.png",
                      apptest::QuietRunSaveDir(), kShotNames[g_shot]);
        DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_paths[g_shot]);
        g_armed = true;
        return;
    }
    if (!DxPresentCaptureWritten()) return;
    g_run.written[g_shot] = true;
    g_armed = false;
    g_changedAt = Frame_Number();
    g_run.warm[g_shot] = std::max(g_run.warm[g_shot], CountShot(g_shot));
    if (g_shot == kActive) {
        if (++g_run.activeTries < kActiveTries && g_run.warm[kActive] <= kWarmEnough) {
            g_changedAt = Frame_Number() - kFramesToFill + kFramesBetweenTries;
            return;
        }
        ++g_shot;
        // The system's clients off: its blocks go, nothing more is emitted.
        (void)Go_SetClientsActive(g_lantern, kGoClientsDisable, kParticleServer, true, kGoClientsEveryKind);
        return;
    }
    Finish();
}

const bool kJoined = apptest::JoinSampleRun({"level", "lantern particles", kTurn,
                                             [] {
                                                 g_run = LanternRun{};
                                                 g_lantern = nullptr;
                                                 g_shot = 0;
                                                 g_armed = false;
                                             },
                                             &Observe, [] { return g_run.done; },
                                             [](apptest::SampleRecord& record) {
                                                 if (!g_run.done) Finish();
                                                 record.Put("lantern particles.run", g_run);
                                             }});

TEST(LanternParticlesBoot, TheLanternsSpritesShowTheirColourAboveItOnlyWhileTheSystemRuns) {
    WYRM_SAMPLE_RUN(record, "level");
    const LanternRun run = record.Get<LanternRun>("lantern particles.run");
    ASSERT_TRUE(run.found) << "GO_Lantern or its particle clients are missing";
    EXPECT_STREQ(run.material, "MTL_Zez100_LanternSprite") << "the system's parm is bound to its material";
    ASSERT_TRUE(run.fixed) << "the camera took no view of the lantern";
    ASSERT_TRUE(run.projected) << "the region above the lantern is not in the view";
    ASSERT_TRUE(run.written[kActive] && run.written[kInactive]) << "a capture is missing";
    std::printf("lantern particles: %u and %u warm pixels of %u above the lantern (%d x %d)\n",
                run.warm[kActive], run.warm[kInactive], run.regionPixels, run.width, run.height);
    ASSERT_GT(run.regionPixels, 100u);
    EXPECT_GT(run.warm[kActive], kWarmEnough)
        << "the sprites' colour is not above the lantern (best of " << run.activeTries << " pictures)";
    EXPECT_LT(run.warm[kInactive] * 10, run.warm[kActive]) << "the colour is there without the system";
}

} // namespace
} // namespace lantern_particles_boot
