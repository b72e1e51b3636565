// Multi-target framing: a solver record built on the caller's stack from a state's target list
// turns an orbit so that weighted, prioritised look targets fall inside their frame angles, and
// prices candidate camera positions for the dolly searches of the dynamic states. Degrees; yaw
// atan2(−x, −z), pitch atan2(y, |xz|) in camera space (view down −z). Pure computation.
//
//   camera::FrameSolver solver;
//   solver.Init(cameraMatrix, frame.Orbit, Mat44_Identity(), -1.0f, playerData.Distance, state.Targets);
//   solver.ComputeAnglesPlayer();
//   solver.Solve(&pitch, &yaw);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameplay/camera/authored/camera_rail.h"
#include "gameplay/camera/camera_frame.h"

#include <cstdint>

namespace camera {

struct TargetEntry;
struct TargetList;

class FrameSolver {
public:
    static constexpr int32_t kMaxEntries = 128;
    static constexpr int32_t kPlayerPriorityFloor = 1000000;

    struct Entry {
        const TargetEntry* Source = nullptr;
        Vec4 Point = Vec4_Zero();  // in the space matrix
        Vec4 Pushed = Vec4_Zero(); // pushed out to the near depth
        int32_t Group = 0;         // counted from the end of the list: the last group is 1
        float Yaw = 0.0f, Pitch = 0.0f, Size = 0.0f;
    };

    /// The player form: near depth half the data's distance, no rail, every entry out of the
    /// first pass; then Gather.
    void Init(const Mat44& cameraMatrix, const Orbit& orbit, const Mat44& space, float railParameter,
              float playerDistance, const TargetList& list);
    /// The dynamic form: near depth and priority floor from the dynamic data, the dolly limits
    /// searchValue − maxToDolly and searchValue − minToDolly; railLength > 0 for a looping rail.
    void InitDolly(const Mat44& cameraMatrix, const Orbit& orbit, const Mat44& space, const void* rail,
                   float railParameter, float railLength, float minDistanceToTarget, int32_t centerTargets,
                   float searchValue, float maxToDolly, float minToDolly, bool trackToMinimumDistance,
                   const TargetList& list);
    /// The fight-line form of the dolly rails: the dynamic form's pivot, space, rail and near
    /// depth, which fight lines count (`DollyObscuredBoss`, `DollyObscuredPlayer`), whether the
    /// pair's span must fit (`TrackToFrameTargets`), `FightLineAngle`, the safe zone's width and
    /// the list's first two fight-line entries in the space matrix.
    void InitFightLine(const Mat44& cameraMatrix, const Orbit& orbit, const Mat44& space,
                       const DollyRail& rail, float railParameter, float minDistanceToTarget,
                       bool obscuredBoss, bool obscuredPlayer, bool trackToFrame, float fightLineAngle,
                       float zoneWidth, const TargetList& list);
    /// The rail point at x with the fight-line cost in w: how far the pair's line turns from
    /// across the view (or along it), how far its span overruns the zone, the preferred axis and
    /// the distance from the rail parameter.
    Vec4 FightLineCost(float x) const;
    /// The camera's back axis, the orbit's pivot and angles and the space: what every Init sets.
    void SetFrame(const Mat44& cameraMatrix, const Orbit& orbit, const Mat44& space);
    /// At most 128 look targets of the list with their points in the space matrix, pushed out
    /// below the near depth, and their group numbers.
    void Gather(const Mat44& cameraMatrix, const TargetList& list);
    /// Angles of each entry pulled towards its frame's centre by its weight.
    void ComputeAnglesPlayer();
    /// Angles of each entry's point pulled towards the pivot by its weight.
    void ComputeAnglesWeighted();
    /// Two passes from the last entry to the first; front groups win where frames conflict.
    void Solve(float* pitch, float* yaw) const;
    /// How far the entries' boxes overrun their frames from a camera at p in the view's axes.
    float FitCost(Vec4 p) const;
    /// The camera at depth x along the candidate orbit with its cost in w.
    Vec4 DollyCost(float x);
    /// The depth a, moved so that the weighted depths of the entries stay within the limits.
    float DepthLimits(float a, float minDepth, float maxDepth) const;

    Vec4 BackAxis = Vec4_Zero();
    Vec4 Pivot = Vec4_Set(0, 0, 0, 1);
    float PivotYaw = 0.0f, PivotPitch = 0.0f;
    Mat44 Space = Mat44_Identity();
    const void* Rail = nullptr;
    float RailParameter = -1.0f;
    float RailLength = 0.0f;
    Mat44 View = Mat44_Identity();
    float NearDepth = 0.0f;
    Entry Entries[kMaxEntries];
    int32_t Count = 0;
    int32_t PriorityFloor = kPlayerPriorityFloor;
    Orbit Candidate;
    float DollyLimits[2] = {};
    bool TrackToMinimumDistance = false;
    // The fight-line form's own.
    DollyRail FightRail;
    bool ObscuredBoss = false, ObscuredPlayer = false, TrackToFrame = false;
    float FightLineAngle = 0.0f, ZoneWidth = 0.0f;
    int32_t FightCount = 0;
    Vec4 FightPoints[2] = {Vec4_Zero(), Vec4_Zero()};
    float FightRadii[2] = {};
};

} // namespace camera
