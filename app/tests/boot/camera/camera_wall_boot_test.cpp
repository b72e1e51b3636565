// The game camera's collision shortening in the running sample (the shared run "level",
// app/tests/sample_run.h). The run looks through the overview camera; the part lets the player
// camera in (as the player camera's check does) and, once "CAM_Hero" runs and its distance has
// settled, puts a thin static wall of world 0 across the line from the collision's sweep origin
// to the camera, 0.6 of the way out. The next camera frame's near plane stands in front of the
// wall (the hard sweep clamps at once) and stays there while the wall stands; once it goes, the camera is let
// out over several frames (the soft sweep eased by "CAM_Globals"' CollisionDamping) back to where
// it was, never past it. The wall is a collision client of the part's own object, added to and
// taken out of the world at the frame's start, before any job of the frame runs; everything is
// undone at the end.
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_client_data.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace camera_wall_boot {
namespace {

constexpr int kTurn = 35;
constexpr uint32_t kMostFramesToStart = 120; // for the game camera to run the hero's camera
constexpr uint32_t kSettleFrames = 30;       // its distance settles
constexpr uint32_t kWallFrames = 10;         // the wall stands
constexpr uint32_t kMostReleaseFrames = 240; // the camera back out
constexpr float kWallAt = 0.6f;              // of the way from the sweep origin to the camera
constexpr float kWallHalfThickness = 0.05f;
constexpr int32_t kTrace = 16;

struct CameraWallRun {
    bool done;
    bool heroShown;
    bool started;      // the game camera ran "CAM_Hero"
    bool overviewOnly; // as the run booted
    bool targetTurnedOn;
    uint8_t collision;  // the camera's collision switch
    bool wallIn;        // the wall's client entered the world
    float damping;      // CollisionDamping
    float freeDistance; // sweep origin to camera, settled, before the wall
    float wallDistance; // to the wall's near face
    float nearDistance; // the main view's near plane, ahead of the camera
    float offsetBefore; // the shortening's offset before the wall
    float atOnce;       // the first camera frame with the wall
    float offsetAtOnce;
    float farthestWhileWall; // the most of the frames the wall stood
    int32_t releaseFrames;   // frames until back within 0.01
    bool released;           // back within 0.01
    bool neverPast;          // never past the free distance
    bool neverIn;            // never pulled in again while released
    float overshoot;
    float trace[kTrace]; // the first release frames' distances
    int32_t traced;
    bool restored;
};
CameraWallRun g_run{};

enum class Phase { kShow, kStart, kSettle, kWall, kRelease, kDone };
Phase g_phase = Phase::kShow;
uint32_t g_frames = 0;
float g_lastDistance = 0.0f;

// The wall: a box record, its client data and client, on an object of its own.
struct Wall {
    std::vector<uint8_t> bytes;
    CollisionClientData data{};
    bool dataLoaded = false;
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    CollisionClient* client = nullptr;
};
Wall* g_wall = nullptr;

float Distance(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Length3(Vec4_Sub(a, b)));
}

Vec4 Normalised(Vec4 v) {
    const float length = Vec4_GetX(Vec4_Length3(v));
    return length > 1e-6f ? Vec4_Scale(v, 1.0f / length) : Vec4_Set(0, 0, 1, 0);
}

Vec4 Cross(Vec4 a, Vec4 b) {
    const float ax = Vec4_GetX(a), ay = Vec4_GetY(a), az = Vec4_GetZ(a);
    const float bx = Vec4_GetX(b), by = Vec4_GetY(b), bz = Vec4_GetZ(b);
    return Vec4_Set(ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, 0.0f);
}

// A wall 3 m wide and high, its thin axis along the line from `from` to `to`, `kWallAt` of the way.
bool PutWall(Vec4 from, Vec4 to) {
    auto* wall = new Wall;
    g_wall = wall;
    physicstest::RecordSpec spec;
    spec.shapes = {physicstest::Box(1.5f, 1.5f, kWallHalfThickness)};
    wall->bytes = physicstest::WriteCollisionRecord(spec);
    wall->dataLoaded =
        CollisionClientData::Load(&wall->data, wall->bytes.data(), wall->bytes.size()) != nullptr;
    if (!wall->dataLoaded) return false;
    const Vec4 z = Normalised(Vec4_Sub(to, from));
    const Vec4 x = Normalised(Cross(Vec4_Set(0, 1, 0, 0), z));
    const Vec4 y = Cross(z, x);
    const Vec4 at = Vec4_Add(from, Vec4_Scale(Vec4_Sub(to, from), kWallAt));
    const Vec4 axes[4] = {x, y, z, at};
    wall->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::snprintf(wall->record.name, sizeof wall->record.name, "%s", "CameraWall");
    for (int row = 0; row < 4; ++row) {
        float v[4];
        Vec4_Store(axes[row], v);
        std::memcpy(wall->record.placement + 3 * row, v, 3 * sizeof(float));
    }
    wall->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&wall->record),
                                                  nullptr, nullptr);
    wall->object->stateFlags |= kSvrStateActive;
    wall->client = CollisionClient::Create(&wall->data, wall->object.get(), nullptr);
    return wall->client != nullptr && wall->client->AddToWorld();
}

void TakeWallOut() {
    if (g_wall == nullptr) return;
    if (g_wall->client != nullptr) {
        g_wall->client->RemoveFromWorld();
        CollisionClient::Destroy(g_wall->client);
    }
    if (g_wall->dataLoaded) g_wall->data.Release();
    delete g_wall;
    g_wall = nullptr;
}

goSoldier* Hero() {
    return g_player != nullptr ? g_player->creature : nullptr;
}

void Restore() {
    TakeWallOut();
    goSoldier* hero = Hero();
    if (g_run.targetTurnedOn && hero != nullptr) (void)hero->DisableCameraTargetsByName("HeroTop");
    CameraServices_SetOverviewOnly(g_run.overviewOnly);
    g_run.restored = true;
    g_phase = Phase::kDone;
}

void Observe(const char* list, const char* step) {
    if (g_phase == Phase::kDone || !apptest::AtTheLevelsFrame(list, step)) return;
    camera::Blender* blender = camera::Blender_Get();
    goSoldier* hero = Hero();
    if (blender == nullptr || hero == nullptr || hero->gameObject == nullptr) {
        Restore();
        return;
    }
    ++g_frames;
    const camera::CollisionState& collision = blender->Collision();
    const Vec4 camera = blender->GetOutputMatrix().r[3];
    const float distance = Distance(camera, collision.SweepOrigin);
    switch (g_phase) {
    case Phase::kShow:
        g_run.overviewOnly = CameraServices_OverviewOnly();
        g_run.heroShown = (hero->stateWord & kCreatureStateHidden) == 0;
        if (!g_run.heroShown) {
            Restore();
            return;
        }
        CameraServices_SetOverviewOnly(false);
        g_run.targetTurnedOn = goSoldier_GetActiveCameraTarget(hero) == nullptr;
        if (g_run.targetTurnedOn) (void)hero->EnableCameraTargetsByName("HeroTop");
        g_run.damping = camera::CollisionTuning_FromGlobals().damping;
        g_phase = Phase::kStart;
        g_frames = 0;
        break;
    case Phase::kStart:
        if (blender->IsRunning() && std::strcmp(blender->PrimaryName(), "CAM_Hero") == 0) {
            g_run.started = true;
            g_phase = Phase::kSettle;
            g_frames = 0;
        } else if (g_frames >= kMostFramesToStart) {
            Restore();
        }
        break;
    case Phase::kSettle:
        if (g_frames < kSettleFrames) break;
        g_run.collision = blender->Output().Collision;
        g_run.freeDistance = distance;
        g_run.wallDistance = kWallAt * distance - kWallHalfThickness;
        g_run.nearDistance = collision.Near;
        g_run.offsetBefore = collision.Offset;
        g_run.wallIn = PutWall(collision.SweepOrigin, camera);
        if (!g_run.wallIn) {
            Restore();
            return;
        }
        g_phase = Phase::kWall;
        g_frames = 0;
        break;
    case Phase::kWall:
        if (g_frames == 1) {
            g_run.atOnce = distance;
            g_run.offsetAtOnce = collision.Offset;
        }
        g_run.farthestWhileWall = std::fmax(g_run.farthestWhileWall, distance);
        if (g_frames >= kWallFrames) {
            TakeWallOut();
            g_run.neverPast = g_run.neverIn = true;
            g_run.trace[0] = distance;
            g_run.traced = 1;
            g_lastDistance = distance;
            g_phase = Phase::kRelease;
            g_frames = 0;
        }
        break;
    case Phase::kRelease: {
        if (g_run.traced < kTrace) g_run.trace[g_run.traced++] = distance;
        g_run.overshoot = std::fmax(g_run.overshoot, distance - g_run.freeDistance);
        if (distance > g_run.freeDistance + 0.01f) g_run.neverPast = false;
        if (distance + 1e-4f < g_lastDistance) g_run.neverIn = false;
        g_lastDistance = distance;
        if (std::fabs(distance - g_run.freeDistance) < 0.01f) {
            g_run.released = true;
            g_run.releaseFrames = int32_t(g_frames);
            Restore();
        } else if (g_frames >= kMostReleaseFrames) {
            g_run.releaseFrames = int32_t(g_frames);
            Restore();
        }
        break;
    }
    case Phase::kDone:
        break;
    }
}

const bool kJoined = apptest::JoinSampleRun({"level", "camera wall", kTurn,
                                             [] {
                                                 g_run = CameraWallRun{};
                                                 g_phase = Phase::kShow;
                                                 g_frames = 0;
                                             },
                                             &Observe, [] { return g_phase == Phase::kDone; },
                                             [](apptest::SampleRecord& record) {
                                                 TakeWallOut();
                                                 g_run.done = g_phase == Phase::kDone;
                                                 record.Put("camerawall.run", g_run);
                                             }});

TEST(CameraWallBoot, AWallPullsTheCameraInAtOnceAndItsGoingLetsItOutOverFrames) {
    WYRM_SAMPLE_RUN(record, "level");
    const CameraWallRun run = record.Get<CameraWallRun>("camerawall.run");
    ASSERT_TRUE(run.done) << "the part's turn came and it finished";
    EXPECT_TRUE(run.restored);
    EXPECT_TRUE(run.overviewOnly) << "the run looks through the overview camera";
    ASSERT_TRUE(run.heroShown);
    ASSERT_TRUE(run.started) << "the game camera took \"CAM_Hero\"";
    EXPECT_NE(run.collision, 0) << "\"CAM_Hero\" collides";
    ASSERT_TRUE(run.wallIn) << "the wall's client entered world 0";
    ASSERT_GT(run.freeDistance, 1.0f);
    EXPECT_EQ(run.offsetBefore, 0.0f) << "nothing in the way before the wall";
    std::printf(
        "camera wall: free %.3f m, the wall's face at %.3f, near %.3f; %.3f with the wall, back in %d "
        "frames (damping %.2f)\n",
        double(run.freeDistance), double(run.wallDistance), double(run.nearDistance), double(run.atOnce),
        run.releaseFrames, double(run.damping));
    // At once: the first frame with the wall, its near plane (the swept one) in front of the
    // wall's near face.
    ASSERT_GT(run.nearDistance, 0.0f);
    EXPECT_LT(run.atOnce - run.nearDistance, run.wallDistance)
        << "free " << run.freeDistance << ", wall at " << run.wallDistance << ", near " << run.nearDistance;
    EXPECT_GT(run.atOnce - run.nearDistance, 0.8f * run.wallDistance) << "just in front of it";
    EXPECT_LT(run.offsetAtOnce, 0.0f) << "the shortening's offset";
    EXPECT_LT(run.farthestWhileWall - run.nearDistance, run.wallDistance) << "held in front while it stands";
    // Let out over several frames, eased by the damping, never past where it was.
    EXPECT_GT(run.damping, 0.0f) << "CAM_Globals' CollisionDamping";
    ASSERT_TRUE(run.released) << "back within 0.01 of " << run.freeDistance << " after " << run.releaseFrames
                              << " frames";
    EXPECT_GE(run.releaseFrames, 4) << "over several frames, not at once";
    EXPECT_TRUE(run.neverPast) << "overshot by " << run.overshoot;
    EXPECT_TRUE(run.neverIn) << "only out, frame by frame";
    ASSERT_GE(run.traced, 2);
    EXPECT_LT(run.trace[1], run.freeDistance - 0.01f) << "not back in one frame";
}

} // namespace
} // namespace camera_wall_boot
