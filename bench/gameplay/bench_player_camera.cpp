// The player camera's frame with 16 look targets: ours is camera::PlayerState::Update (the
// pitch-adjust keys, the authored orbit, the entries' update from the target lists' pool, the
// target framing with one FrameSolver::Solve, the follow, the orbit and tilt control blocks, the
// damped pivot) and one camera::ControlState::Update on its frame. The floor is the same
// formulas over entries kept in a std::vector (linked into a list, no pool): each entry's
// refresh, the frames, the one solve, the orbit placed from it, the two control blocks, the
// damped pivot and the same control update. Heap allocations per frame are counted for both.
#include "framework/schema/schema.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_frame_solver.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_player_state.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/camera/camera_target_list.h"
#include "gameplay/camera/camera_view.h"
#include "render/fx/blend/fx_blend_entry.h"
#include "testsupport/hash_id_nodes.h"
#include "testsupport/small_memory.h"

#include "heap_count.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kEntries = 16;
constexpr float kDt = 1.0f / 60.0f;

// Shared by the host callbacks, which capture nothing, and by the floor, which writes it straight
// into the orbit's pivot. Its w of 1 lets it stand in as the translation row of a matrix.
Vec4 g_heroPoint = Vec4_Set(2.0f, 1.5f, -3.0f, 1.0f);

// Holds everything both benchmarks read. The parm blocks take the addresses of `data` and
// `targetData`, and `data` takes those of `orbit` and `tilt`, so a Scene has to stay where it was
// built. Members are destroyed in reverse order, so the targets go first, then the client, the
// blender and the server, and the data they were built from outlasts the client and the targets.
struct Scene {
    std::unique_ptr<camera::Server> server;
    std::unique_ptr<camera::Blender> blender;
    dc::tPlayerCamera data{};
    dc::tCameraControl orbit{};
    dc::tCameraControl tilt{};
    dc::ClientBase::ClientParmBase parm{};
    std::unique_ptr<camera::Client> client;
    // Borrowed from the blender and not deleted here. It stays null when the blender holds no
    // state for the client or one of another type, so each user tests it first.
    camera::PlayerState* state = nullptr;
    dc::tCameraTarget targetData{};
    dc::ClientBase::ClientParmBase targetParm{};
    std::vector<std::unique_ptr<camera::Target>> targets;
    camera::ControlFrame control;

    Scene() {
        testsupport::StartSmallMemory();
        testsupport::StartHashIdNodePool();
        dc::InstallSchema();
        CameraRegistry_Reset();
        CameraRegistry_Allocate(16);
        CameraRegistry_Open();
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        (void)camera::View::CreateDefaultViews();
        // The three position callbacks all answer with the same fixed point and report success, so
        // the hero stands still and each frame gets the same input.
        camera::CameraHost host;
        host.playerExists = [] { return true; };
        host.playerHasCameraTarget = [] { return true; };
        host.playerFocusMatrix = [](Mat44* out) {
            *out = Mat44_Identity();
            // Replacing row 3 of the identity gives a focus matrix with a position and no
            // rotation.
            out->r[3] = g_heroPoint;
            return true;
        };
        host.playerCameraTargetPoint = [](Vec4* out) {
            *out = g_heroPoint;
            return true;
        };
        host.playerCameraJoint = [](Vec4* out) {
            *out = g_heroPoint;
            return true;
        };
        host.playerStateFilter = [] { return 0xFFFFFFFFu; };
        camera::CameraHost_Install(&host);
        server = std::make_unique<camera::Server>();
        blender = std::make_unique<camera::Blender>();

        orbit.RotationMax = 180.0f;
        orbit.ElevationMax = 60.0f;
        orbit.RotationSpeed = 90.0f;
        orbit.ElevationSpeed = 45.0f;
        // Copies the four limits and speeds just set, so it has to come after them. The two blocks
        // are equal but separate, and each has its own pointer in `data`.
        tilt = orbit;
        data.CameraType = camera::kPlayerCamera;
        data.RegisterName = 1;
        data.AngleOfView = 50.0f;
        data.StateFilter = 4094;
        data.LensDistortion = 1.0f;
        data.TweenOut = dc::tTween{-1.0f, 0, 0, 1, 1};
        data.Position = dc::tPosition{0.0f, 2.0f, 5.0f};
        data.Distance = 5.0f;
        // Down and right are the negative limits, which is why the floor passes TiltDown and
        // PanRight first when it builds its ranges.
        data.TiltUp = 30.0f;
        data.TiltDown = -30.0f;
        data.PanLeft = 20.0f;
        data.PanRight = -20.0f;
        data.HorizontalDamping = data.VerticalDamping = data.BoomDamping = 0.5f;
        data.FrameTargets = 1;
        // The target frame is twice the size of the player frame, 0.6 against 0.3 on each side.
        data.TargetFrame = dc::tScreenBounds{0.6f, -0.6f, -0.6f, 0.6f};
        data.PlayerFrame = dc::tScreenBounds{0.3f, -0.3f, -0.3f, 0.3f};
        data.OrbitControl = &orbit;
        data.TiltControl = &tilt;
        dc::InitTypeParm(&parm, camera::kServerId, "CAM_Bench", &data, camera::kPlayerCameraRecordType);
        // Set by hand after the parm is initialised, and before the client is constructed from it.
        parm.dataSize = sizeof(dc::tPlayerCamera);
        client.reset(new camera::Client(&parm, nullptr));
        blender->SubmitCamera(client.get(), 1000000, 1.0f, dc::tTween{0, 0, 0, 1, 1}, dc::tTween{-1, 0, 0, 1, 1},
                              nullptr);
        // The player state is looked up after one requested step and one update have followed the
        // submission. The lookup comes last because its result is kept for the whole run.
        blender->RequestStep();
        blender->UpdateStates(kDt);
        state = dynamic_cast<camera::PlayerState*>(blender->FindState(client.get()));

        targetData.BaseWeight = 1.0f;
        targetData.Radius = 0.5f;
        targetData.MaxDistance = -1.0f;
        targetData.Type = camera::kLookTarget;
        // Packs the server id into the low 16 bits and the client kind from bit 16 up, so the id
        // must fit in 16 bits to leave the kind intact.
        const uint32_t identity = uint32_t(camera::kServerId) | (uint32_t(camera::kClientKindTarget) << 16);
        dc::InitTypeParm(&targetParm, identity, "BenchTarget", &targetData,
                         dc::TypeNumberOf<dc::tCameraTarget>::value);
        for (int i = 0; i < kEntries; ++i) {
            targets.push_back(std::make_unique<camera::Target>(&targetParm, nullptr));
            camera::Target* t = targets.back().get();
            t->State = camera::Target::kOn;
            t->BaseWeight = 1.0f;
            t->Radius = 0.5f;
            // Spreads the targets across x from -6 to 6 while y cycles through three heights and z
            // through five depths. Entry 4 lands at (-2.8, 1.4, -12) and entry 15 at (6, 1, -8).
            t->Position = Vec4_Set(-6.0f + float(i) * 0.8f, 1.0f + float(i % 3) * 0.4f, -8.0f - float(i % 5), 1.0f);
            // Each target gets its own priority, falling from 2000000 to 1999985, so no two tie.
            // The result is dropped here; a failed add shows up in the entry count that
            // PlayerCameraFrame_Ours checks.
            if (state != nullptr) (void)state->Targets.AddTarget(state, t, 2000000 - i, false, camera::kLookTarget);
        }
        control.Dt = kDt;
        control.Input.Yaw = 0.3f;
        control.Tuning = camera::ControlTuning_FromGlobals();
    }
};

// Built on the first call and then shared, so both benchmarks work with the same client, targets
// and player state, and the global setup runs once.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

void PlayerCameraFrame_Ours(benchmark::State& run) {
    Scene& s = TheScene();
    // The null test has to come first because the second half reads through the pointer. A state
    // with fewer than 16 entries would time a lighter frame than the benchmark's name says, so the
    // run is skipped with an error.
    if (s.state == nullptr || s.state->Targets.Count != kEntries) {
        run.SkipWithError("no player state with its entries");
        return;
    }
    camera::ControlState control;
    // Read after the control state is built, so the difference taken after the loop leaves out the
    // setup.
    const uint64_t before = g_benchHeapAllocations.load();
    for (auto _ : run) {
        s.state->Update(kDt);
        // Works on the frame that the player state's update has just produced, so the two calls
        // keep this order.
        control.Update(&s.state->Frame, s.control, false);
        benchmark::DoNotOptimize(s.state->Frame.Orbit);
    }
    // The iteration count is raised to at least 1 so that the division is defined even when no
    // iteration ran.
    run.counters["heap_allocs_per_frame"] =
        double(g_benchHeapAllocations.load() - before) / double(std::max<int64_t>(run.iterations(), 1));
}

// The same formulas over entries in a std::vector, linked into a list of their own.
void PlayerCameraFrame_Floor(benchmark::State& run) {
    Scene& s = TheScene();
    if (s.state == nullptr) {
        run.SkipWithError("no player state");
        return;
    }
    // Sized once and never grown: the list links the addresses of these elements, and a
    // reallocation would leave it pointing at freed memory.
    std::vector<camera::TargetEntry> entries(kEntries);
    camera::TargetList list;
    list.Init(nullptr);
    for (int i = 0; i < kEntries; ++i) {
        camera::TargetEntry& e = entries[size_t(i)];
        e.Target = s.targets[size_t(i)].get();
        // Gives the same priorities and kind as the Scene gave the player state's entries, so both
        // sides rank the same 16 targets alike.
        e.Priority = 2000000 - i;
        e.Kind = camera::kLookTarget;
        list.Insert(&e);
    }
    const dc::tPlayerCamera& d = s.data;
    // A copy, so the floor's writes do not reach the player state's frame. It starts from whatever
    // that frame holds at this moment, including the effect of earlier runs.
    camera::Frame frame = s.state->Frame;
    camera::ControlState control;
    camera::FrameSolver solver;
    float target[4], player[4];
    const uint64_t before = g_benchHeapAllocations.load();
    for (auto _ : run) {
        // Has to be saved before the next statement overwrites the pivot, because the damping at
        // the end of the frame moves from this value towards the new one. From the second
        // iteration on it is the previous frame's damped pivot.
        const Vec4 remembered = frame.Orbit.Pivot;
        frame.Orbit.Pivot = g_heroPoint;
        // The authored view and the entries.
        camera::MatrixToAngles(s.state->AuthoredTransform(0.0f, g_heroPoint), &frame.Orbit.ViewPitch,
                               &frame.Orbit.ViewYaw, &frame.Orbit.Roll);
        // Refreshed before the frames are set and the solver reads the list, so the solve uses
        // this frame's entries.
        for (camera::TargetEntry& e : entries) e.Refresh(false);
        // The framing: frames, one solve, the orbit placed from it.
        camera::RectToFrameAngles(d.TargetFrame, frame.FieldOfView, target);
        camera::RectToFrameAngles(d.PlayerFrame, frame.FieldOfView, player);
        list.SetFrames(target, player, 0.0f);
        const Mat44 m = camera::OrbitToMatrix(frame.Orbit);
        // The solver gets local copies of the pivot angles, and the orbit keeps its old ones until
        // the depth below has been read.
        float yaw = frame.Orbit.PivotYaw, pitch = frame.Orbit.PivotPitch;
        solver.Init(m, frame.Orbit, Mat44_Identity(), -1.0f, d.Distance, list);
        solver.ComputeAnglesPlayer();
        solver.Solve(&pitch, &yaw);
        // Measured while the orbit still has its old pivot angles. The solved angles are stored
        // next and this depth is then applied under them; reading it later would measure the
        // turned orbit instead.
        const float depth = camera::OrbitDepth(frame.Orbit);
        frame.Orbit.PivotYaw = yaw;
        frame.Orbit.PivotPitch = pitch;
        camera::SetDistanceFromDepth(&frame.Orbit, depth);
        camera::SetDistanceFromDepth(&frame.Orbit, d.Distance);
        // The two control blocks.
        camera::BuildControlParams(&frame.OrbitControl, d.OrbitControl, d.Recenter, d.OrbitConstraint,
                                   frame.Orbit.ViewYaw, 0.0f, frame.Orbit.ViewPitch, false);
        // A reference, so everything written through it lands in the frame that the control update
        // reads further down.
        camera::ControlParams& t = frame.TiltControl;
        camera::ResolveControlSpeeds(&t, d.TiltControl);
        camera::RecenterParams_Apply(&t, camera::ResolveRecenter(nullptr, 0.0f, 0.0f, 0.0f));
        t.YawRange = camera::LimitsToRange(d.PanRight, d.PanLeft);
        t.PitchRange = camera::LimitsToRange(d.TiltDown, d.TiltUp);
        // These four calls narrow the return and trigger ranges already held in the block, so they
        // must follow both the recenter step and the two limit ranges, here pan from -20 to 20 and
        // tilt from -30 to 30.
        t.ReturnYaw = camera::IntersectRanges(t.YawRange, t.ReturnYaw);
        t.ReturnPitch = camera::IntersectRanges(t.PitchRange, t.ReturnPitch);
        t.TriggerYaw = camera::IntersectRanges(t.YawRange, t.TriggerYaw);
        t.TriggerPitch = camera::IntersectRanges(t.PitchRange, t.TriggerPitch);
        // The damped pivot and the frame's matrix.
        frame.Orbit.Pivot = camera::DampPivot(remembered, frame.Orbit.Pivot, 0.0f, d.HorizontalDamping,
                                              d.VerticalDamping, d.BoomDamping);
        frame.LookPoint = frame.Orbit.Pivot;
        // The matrix is not used afterwards; passing it here keeps its computation in the measured
        // frame.
        benchmark::DoNotOptimize(camera::OrbitToMatrix(frame.Orbit));
        control.Update(&frame, s.control, false);
        benchmark::DoNotOptimize(frame.Orbit);
    }
    run.counters["heap_allocs_per_frame"] =
        double(g_benchHeapAllocations.load() - before) / double(std::max<int64_t>(run.iterations(), 1));
    // Takes the entries out while both the list and the vector are still alive, and after the
    // allocation counter has been read.
    for (camera::TargetEntry& e : entries) list.Unlink(&e);
}

BENCHMARK(PlayerCameraFrame_Ours)->Name("PlayerCameraFrame16/ours:player-state");
BENCHMARK(PlayerCameraFrame_Floor)->Name("PlayerCameraFrame16/floor:std-vector-entries");

} // namespace
