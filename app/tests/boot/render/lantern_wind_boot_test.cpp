// The lantern's breeze in the running game (the shared run "level", app/tests/sample_run.h): the
// level places "GO_WindMotor" 1.8 m beside "GO_Lantern", a directional sphere motor ("TPL_WindMotor")
// blowing along +x over the lantern, and the lantern's system takes 0.59 of the wind over its
// particles' lives. With the game camera fixed on the lantern, a few frames into its turn the part
// finds the motor in the motor list of the level's wind context (set up as the level loaded),
// samples the read-back wind field at the lantern and reads the lantern's live particles out of
// the particle state buffers the simulation wrote: their mean velocity leans the way the wind
// blows. It writes a present then, turns the motor off, and writes another once the air is still
// and the pushed particles have gone: the centroid of the particles' warm colour lies further
// along the wind's direction on the screen in the first.
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/view_region.h"
#include "cinematics/visibility.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_view.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_thread.h"
#include "render/ren/scene/ren_particle_server.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/scene/ren_wind_clients.h"
#include "render/ren/wind/wind_field.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace lantern_wind_boot {
namespace {

constexpr int kTurn = 127;
constexpr uint32_t kFramesToBlow = 90;  // the ring's latency, then a particle life's share of wind
constexpr uint32_t kFramesToCalm = 200; // the field's ring emptied, the pushed particles' lives over
constexpr uint32_t kFramesOfTheTurn = 900;
constexpr int32_t kWindServer = tb::WindServer::kServerId;
constexpr float kNear = 2.5f; // the lantern's particles: within this of it
// The region the pictures are read in: to either side of the lantern and above it.
constexpr float kHalfWidth = 2.5f;
constexpr float kAbove[2] = {-0.5f, 2.0f};

enum Shot { kWindy, kCalm, kShots };
constexpr const char* kShotNames[kShots] = {"windy", "calm"};

struct WindRun {
    bool done, motorFound, inLevelContext, levelContextSetUp, lanternFound, buffersRead;
    bool fieldOnDevice; // the field's volumes and read-back ring are device textures
    uint32_t motorStates;
    float motor[3], lantern[3];
    float wind[3];
    uint32_t particles;
    float meanVelocity[3];
    bool fixed, projected;
    bool written[kShots];
    float box[4];      // x0, x1, y0, y1: fractions of the frame, y down
    float downwind[2]; // the wind's direction on the screen (fractions, then unit pixels)
    uint32_t warm[kShots];
    float centroid[kShots][2]; // pixels
};
WindRun g_run{};
uint32_t g_frames = 0;
goGameObject* g_motor = nullptr;
int g_shot = kWindy;
bool g_armed = false;
uint32_t g_shotAt = 0;
char g_paths[kShots][512];

bool Listed(const tb::WindContext* context, const goClient* client) {
    for (const tb::WindMotorClient* m = context->motorHead; m != nullptr; m = m->listNext)
        if (static_cast<const goClient*>(m) == client) return true;
    return false;
}

void FindTheMotor() {
    g_motor = apptest::SampleLevelObject("GO_WindMotor");
    goClient* client = g_motor != nullptr ? g_motor->FirstClient(kWindServer) : nullptr;
    g_run.motorFound = client != nullptr;
    if (g_motor != nullptr) {
        Mat44 world;
        g_motor->transform.GetWorldMatrix(&world);
        for (int a = 0; a < 3; ++a) g_run.motor[a] = Vec4_GetLane(world.r[3], a);
    }
    tb::WindContext* contexts[16];
    const int32_t n = WindServer_Contexts(contexts, 16);
    for (int32_t i = 0; i < n && client != nullptr; ++i) {
        if (!Listed(contexts[i], client)) continue;
        g_run.inLevelContext = std::strcmp(contexts[i]->packageName, "WAD_Zez100_Uzazi") == 0;
        g_run.levelContextSetUp = contexts[i]->root == contexts[i];
        g_run.motorStates = static_cast<uint32_t>(contexts[i]->motorStates.size());
    }
}

const uint8_t* StateBytes(int32_t buffer, uint64_t* bytes) {
    particle::GpuResources* gpu = particle::GetGpuResources();
    const DxBuffer* objects = gpu != nullptr ? DxGfxContext_BufferObjects(&gpu->state[buffer]) : nullptr;
    const d3d11::ID3D11Buffer* b = objects != nullptr ? objects->buffer : nullptr;
    *bytes = b != nullptr ? b->ByteSize() : 0;
    return b != nullptr ? b->Bytes() : nullptr;
}

// The live particles near the lantern: position (buffer 0), velocity (2), lifespan (4).
void ReadTheParticles() {
    uint64_t sizes[3] = {};
    const uint8_t* position = StateBytes(0, &sizes[0]);
    const uint8_t* velocity = StateBytes(2, &sizes[1]);
    const uint8_t* lifespan = StateBytes(4, &sizes[2]);
    g_run.buffersRead = position != nullptr && velocity != nullptr && lifespan != nullptr;
    if (!g_run.buffersRead) return;
    const uint64_t n = std::min({sizes[0] / 12, sizes[1] / 12, sizes[2] / 4});
    double sum[3] = {};
    for (uint64_t i = 0; i < n; ++i) {
        float span, p[3], v[3];
        std::memcpy(&span, lifespan + 4 * i, 4);
        if (!(span > 0.0f)) continue;
        std::memcpy(p, position + 12 * i, 12);
        std::memcpy(v, velocity + 12 * i, 12);
        float d2 = 0.0f;
        for (int a = 0; a < 3; ++a) d2 += (p[a] - g_run.lantern[a]) * (p[a] - g_run.lantern[a]);
        if (!(d2 < kNear * kNear)) continue;
        for (int a = 0; a < 3; ++a) sum[a] += v[a];
        ++g_run.particles;
    }
    for (int a = 0; a < 3 && g_run.particles > 0; ++a)
        g_run.meanVelocity[a] = static_cast<float>(sum[a] / g_run.particles);
}

void Finish() {
    if (g_motor != nullptr)
        (void)Go_SetClientsActive(g_motor, kGoClientsEnable, kWindServer, true, kGoClientsEveryKind);
    if (g_run.fixed) CameraServices_ClearFixedView();
    g_run.done = true;
}

// The region about the lantern as the view draws it, and the wind's direction on the screen.
bool Project() {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr) return false;
    if (!apptest::SlabRegion(g_run.lantern, kHalfWidth, kAbove, g_run.box)) return false;
    const float speed = std::hypot(g_run.wind[0], g_run.wind[2]);
    if (!(speed > 0.0f)) return false;
    const float y = g_run.lantern[1] + 1.0f;
    const Vec4 from = view->WorldToScreenPoint(Vec4_Set(g_run.lantern[0], y, g_run.lantern[2], 1.0f));
    const Vec4 to = view->WorldToScreenPoint(Vec4_Set(g_run.lantern[0] + g_run.wind[0] / speed, y,
                                                      g_run.lantern[2] + g_run.wind[2] / speed, 1.0f));
    g_run.downwind[0] = Vec4_GetX(to) - Vec4_GetX(from);
    g_run.downwind[1] = Vec4_GetY(to) - Vec4_GetY(from);
    return g_run.box[1] > g_run.box[0] && g_run.box[3] > g_run.box[2];
}

// The lantern's ramp lit by the sun, as the lantern's own check reads it: red well above blue, or
// blue well below red and green (the lit yellow end), green not above red.
bool Warm(const uint8_t* p) {
    const int r = p[0], g = p[1], b = p[2];
    return r >= 90 && g <= r && (r - b >= 70 || (r - b >= 25 && g - b >= 25));
}

void Count() {
    for (int s = 0; s < kShots; ++s) {
        int w = 0, h = 0, channels = 0;
        unsigned char* pixels = stbi_load(g_paths[s], &w, &h, &channels, 4);
        if (pixels == nullptr) continue;
        if (s == kWindy) {
            const float length = std::hypot(g_run.downwind[0] * float(w), g_run.downwind[1] * float(h));
            if (length > 0.0f) {
                g_run.downwind[0] *= float(w) / length;
                g_run.downwind[1] *= float(h) / length;
            }
        }
        const int left = std::max(int(g_run.box[0] * float(w)), 0);
        const int right = std::min(int(g_run.box[1] * float(w)), w - 1);
        const int top = std::max(int(g_run.box[2] * float(h)), 0);
        const int bottom = std::min(int(g_run.box[3] * float(h)), h - 1);
        double sum[2] = {};
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                if (!Warm(pixels + (size_t(y) * size_t(w) + size_t(x)) * 4)) continue;
                ++g_run.warm[s];
                sum[0] += x, sum[1] += y;
            }
        for (int a = 0; a < 2 && g_run.warm[s] > 0; ++a) g_run.centroid[s][a] = float(sum[a] / g_run.warm[s]);
        stbi_image_free(pixels);
    }
}

void Start() {
    goGameObject* lantern = apptest::SampleLevelObject("GO_Lantern");
    g_run.lanternFound = lantern != nullptr;
    if (lantern == nullptr) return;
    Mat44 world;
    lantern->transform.GetWorldMatrix(&world);
    for (int a = 0; a < 3; ++a) g_run.lantern[a] = Vec4_GetLane(world.r[3], a);
    // From 4.5 m before it (towards the level's lower z) and a little above, at its middle height.
    const float eye[3] = {g_run.lantern[0], g_run.lantern[1] + 1.4f, g_run.lantern[2] - 4.5f};
    const float at[3] = {g_run.lantern[0], g_run.lantern[1] + 0.8f, g_run.lantern[2]};
    g_run.fixed = CameraServices_SetFixedView(eye, at);
}

void Measure() {
    FindTheMotor();
    const Vec4 w = WindField_Sample(Vec4_Set(g_run.lantern[0], g_run.lantern[1], g_run.lantern[2], 1.0f));
    for (int a = 0; a < 3; ++a) g_run.wind[a] = Vec4_GetLane(w, a);
    const WindField* field = WindField_Get();
    g_run.fieldOnDevice = field != nullptr && field->VelocityVolume() != nullptr &&
                          field->SimulationVolume(0) != nullptr &&
                          field->ReadbackCopy(field->writtenCopy) != nullptr;
    DxGetRenderThread().WaitAllPresented();
    ReadTheParticles();
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_frames++ == 0) Start();
    if (!g_run.lanternFound || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) return Finish();
    if (g_frames < kFramesToBlow) return;
    if (g_frames == kFramesToBlow) {
        Measure();
        if (!g_run.fixed) return Finish();
    }
    if (!g_armed) {
        if (g_shot == kCalm && g_frames < g_shotAt + kFramesToCalm) return;
        DxGetRenderThread().WaitAllPresented();
        if (g_shot == kWindy) g_run.projected = Project();
        std::snprintf(g_paths[g_shot], sizeof g_paths[g_shot], "%s/lantern_wind_%s.png",
                      apptest::QuietRunSaveDir(), kShotNames[g_shot]);
        DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_paths[g_shot]);
        g_armed = true;
        return;
    }
    if (!DxPresentCaptureWritten()) return;
    g_run.written[g_shot] = true;
    g_armed = false;
    g_shotAt = g_frames;
    if (g_shot++ == kWindy) {
        // The motor off: it leaves the motor list, so its records and then the field's wind go.
        if (g_motor != nullptr)
            (void)Go_SetClientsActive(g_motor, kGoClientsDisable, kWindServer, true, kGoClientsEveryKind);
        return;
    }
    Count();
    Finish();
}

const bool kJoined = apptest::JoinSampleRun({"level", "lantern wind", kTurn,
                                             [] {
                                                 g_run = WindRun{};
                                                 g_frames = 0;
                                                 g_motor = nullptr;
                                                 g_shot = kWindy;
                                                 g_armed = false;
                                             },
                                             &Observe, [] { return g_run.done; },
                                             [](apptest::SampleRecord& record) {
                                                 if (!g_run.done) Finish();
                                                 record.Put("lantern wind.run", g_run);
                                             }});

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST(LanternWindBoot, TheMotorBesideTheLanternBlowsItsParticlesAway) {
    WYRM_SAMPLE_RUN(record, "level");
    const WindRun run = record.Get<WindRun>("lantern wind.run");
    ASSERT_TRUE(run.motorFound) << "GO_WindMotor or its wind client is missing";
    EXPECT_TRUE(run.inLevelContext) << "the motor is in no motor list of the level's wind context";
    EXPECT_TRUE(run.levelContextSetUp);
    EXPECT_GE(run.motorStates, 1u) << "the server's update recorded no motor";
    ASSERT_TRUE(run.lanternFound);
    std::printf("lantern wind: (%.3f, %.3f, %.3f) at the lantern; %u particles, mean velocity (%.3f, %.3f, "
                "%.3f)\n",
                run.wind[0], run.wind[1], run.wind[2], run.particles, run.meanVelocity[0],
                run.meanVelocity[1], run.meanVelocity[2]);
    // Away from the motor: the motor-to-lantern direction, and most of the wind along it.
    const float away[3] = {run.lantern[0] - run.motor[0], run.lantern[1] - run.motor[1],
                           run.lantern[2] - run.motor[2]};
    const float speed = std::sqrt(Dot(run.wind, run.wind));
    EXPECT_TRUE(run.fieldOnDevice) << "the wind field's volumes are not on the device";
    ASSERT_GT(speed, 0.1f) << "no wind at the lantern";
    EXPECT_GT(Dot(run.wind, away) / (speed * std::sqrt(Dot(away, away))), 0.9f);
    ASSERT_TRUE(run.buffersRead) << "the particle state buffers have no bytes";
    ASSERT_GT(run.particles, 10u) << "no live particles by the lantern";
    // The emitter sends them out evenly (no gravity); the wind leans them along its direction.
    const float along = Dot(run.meanVelocity, run.wind) / speed;
    EXPECT_GT(along, 0.2f) << "the particles do not move with the wind";
    EXPECT_GT(along * along, 0.8f * Dot(run.meanVelocity, run.meanVelocity))
        << "the particles drift off the wind's line";
}

TEST(LanternWindBoot, TheLanternsParticlesShowDownwindInThePicture) {
    WYRM_SAMPLE_RUN(record, "level");
    const WindRun run = record.Get<WindRun>("lantern wind.run");
    ASSERT_TRUE(run.fixed) << "the camera took no view of the lantern";
    ASSERT_TRUE(run.projected) << "the region about the lantern is not in the view";
    ASSERT_TRUE(run.written[kWindy] && run.written[kCalm]) << "a capture is missing";
    std::printf(
        "lantern wind pictures: %u warm pixels about (%.1f, %.1f) in the wind, %u about (%.1f, %.1f) in "
        "still air; downwind on the screen (%.2f, %.2f)\n",
        run.warm[kWindy], run.centroid[kWindy][0], run.centroid[kWindy][1], run.warm[kCalm],
        run.centroid[kCalm][0], run.centroid[kCalm][1], run.downwind[0], run.downwind[1]);
    ASSERT_GT(run.warm[kWindy], 40u) << "no particles in the windy picture";
    ASSERT_GT(run.warm[kCalm], 40u) << "no particles in the still picture";
    const float shift = (run.centroid[kWindy][0] - run.centroid[kCalm][0]) * run.downwind[0] +
                        (run.centroid[kWindy][1] - run.centroid[kCalm][1]) * run.downwind[1];
    // The opacity ramp peaks a third into a particle's life and fades it out by its end, so the
    // picture shows mostly the younger ones, which have drifted least: about 2 pixels at the
    // lantern's 1 m/s.
    EXPECT_GT(shift, 1.0f) << "the particles' centroid does not move downwind";
}

} // namespace
} // namespace lantern_wind_boot
