/*
 * Turns an orbit so that weighted look targets fall inside their frame angles, and prices
 * candidate camera positions. An init call stores the camera's settings and gathers the target
 * list into entries, except that the fight-line form takes just two points. Solve reads the yaw,
 * pitch and size that one of the two angle passes leaves in the entries, so a pass has to run
 * between gathering and solving. The pricing methods work from the gathered points instead. View
 * is shared: gathering sets it and DollyCost replaces it on each call, so the angle passes and
 * FitCost see whichever ran last.
 */
#include "gameplay/camera/camera_frame_solver.h"

#include "gameplay/camera/camera_target_list.h"

#include <algorithm>
#include <cmath>

namespace camera {
namespace {

constexpr float kSolverRadToDeg = 57.295776f;
constexpr float kSolverFitDegrees = 54.43099f; // 0.95 of a radian in degrees: a little slack

float SolverDot(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
Vec4 SolverPoint(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), 1.0f);
}
// With w 0 a transform applies the rotation alone, where the w 1 of SolverPoint also brings in the
// translation.
Vec4 SolverDirection(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), 0.0f);
}
// Straight ahead (0, 0, -1) gives 0 and a point to the left (-1, 0, 0) gives +90, so a frame's
// left angle is its upper yaw limit and its right angle the lower one.
float SolverYaw(Vec4 v) {
    return std::atan2(-Vec4_GetX(v), -Vec4_GetZ(v)) * kSolverRadToDeg;
}
float SolverPitch(Vec4 v) {
    const float x = Vec4_GetX(v), z = Vec4_GetZ(v);
    return std::atan2(Vec4_GetY(v), std::sqrt(x * x + z * z)) * kSolverRadToDeg;
}
Mat44 SolverInverse(const Mat44& m) {
    Mat44 out;
    Mat44_InverseAffine(&out, m);
    return out;
}
bool PlayerBit(const FrameSolver::Entry& e) {
    return (e.Source->Kind & kPlayerTarget) != 0;
}
// top, left, bottom, right of an entry's frame.
const float* Rect(const FrameSolver::Entry& e) {
    return e.Source->FrameRect;
}

// Starts inverted, so that the first Add sets all four limits whatever the entry's angles.
struct Box {
    float yawMin = 3.4028235e38f, yawMax = -3.4028235e38f;
    float pitchMin = 3.4028235e38f, pitchMax = -3.4028235e38f;
    void Add(const FrameSolver::Entry& e) {
        yawMin = std::min(yawMin, e.Yaw - e.Size);
        yawMax = std::max(yawMax, e.Yaw + e.Size);
        pitchMin = std::min(pitchMin, e.Pitch - e.Size);
        pitchMax = std::max(pitchMax, e.Pitch + e.Size);
    }
};

} // namespace

void FrameSolver::SetFrame(const Mat44& cameraMatrix, const Orbit& orbit, const Mat44& space) {
    BackAxis = cameraMatrix.r[2];
    Pivot = SolverPoint(orbit.Pivot);
    PivotYaw = orbit.PivotYaw;
    PivotPitch = orbit.PivotPitch;
    Space = space;
}

void FrameSolver::Init(const Mat44& cameraMatrix, const Orbit& orbit, const Mat44& space, float railParameter,
                       float playerDistance, const TargetList& list) {
    SetFrame(cameraMatrix, orbit, space);
    Rail = nullptr;
    RailParameter = railParameter;
    RailLength = 0.0f;
    NearDepth = playerDistance * 0.5f;
    PriorityFloor = kPlayerPriorityFloor;
    // Comes last because gathering reads both Space and NearDepth.
    Gather(cameraMatrix, list);
}

void FrameSolver::InitDolly(const Mat44& cameraMatrix, const Orbit& orbit, const Mat44& space,
                            const void* rail, float railParameter, float railLength,
                            float minDistanceToTarget, int32_t centerTargets, float searchValue,
                            float maxToDolly, float minToDolly, bool trackToMinimumDistance,
                            const TargetList& list) {
    SetFrame(cameraMatrix, orbit, space);
    Rail = rail;
    RailParameter = railParameter;
    RailLength = railLength;
    NearDepth = minDistanceToTarget;
    PriorityFloor = centerTargets;
    Gather(cameraMatrix, list);
    // DollyCost rewrites the distance of this copy and DepthLimits starts from it, so the caller's
    // orbit is left alone.
    Candidate = orbit;
    // A search value of 20 with maxToDolly 5 and minToDolly -3 gives the range 15 to 23. DollyCost
    // charges for leaving it but does not forbid it.
    DollyLimits[0] = searchValue - maxToDolly;
    DollyLimits[1] = searchValue - minToDolly;
    TrackToMinimumDistance = trackToMinimumDistance;
}

void FrameSolver::InitFightLine(const Mat44& cameraMatrix, const Orbit& orbit, const Mat44& space,
                                const DollyRail& rail, float railParameter, float minDistanceToTarget,
                                bool obscuredBoss, bool obscuredPlayer, bool trackToFrame,
                                float fightLineAngle, float zoneWidth, const TargetList& list) {
    SetFrame(cameraMatrix, orbit, space);
    FightRail = rail;
    Rail = rail.Curve;
    RailParameter = railParameter;
    RailLength = rail.Looping() ? rail.Length() : 0.0f;
    NearDepth = minDistanceToTarget;
    ObscuredBoss = obscuredBoss;
    ObscuredPlayer = obscuredPlayer;
    TrackToFrame = trackToFrame;
    FightLineAngle = fightLineAngle;
    ZoneWidth = zoneWidth;
    FightCount = 0;
    // Takes the first two fight-line entries in list order. With fewer than two, FightLineCost
    // leaves out both terms that need a pair.
    for (const TargetEntry* e = list.First; e != nullptr && FightCount < 2; e = e->Next) {
        if ((e->Kind & kFightLine) == 0) continue;
        FightPoints[FightCount] = Mat44_Transform(SolverPoint(e->Point), space);
        FightRadii[FightCount] = e->Radius;
        ++FightCount;
    }
}

Vec4 FrameSolver::FightLineCost(float x) const {
    RailCandidate c;
    c.Rail = FightRail;
    c.Space = Space;
    c.Pivot = Pivot;
    c.PivotYaw = PivotYaw;
    c.PivotPitch = PivotPitch;
    const Vec4 p = c.PointAt(x);
    const Vec4 look = c.LookPoint(p);
    // The view of a camera at p facing the look point.
    const auto unit = [](Vec4 v) {
        const float l2 = SolverDot(v, v);
        // A vector too short to normalise comes back unscaled, which avoids a division by zero
        // when the view is vertical and the right axis has no length.
        return l2 > 1e-30f ? Vec4_Scale(SolverDirection(v), 1.0f / std::sqrt(l2)) : SolverDirection(v);
    };
    const Vec4 back = unit(Vec4_Sub(p, look));
    // The cross product of world up and the back axis, which keeps the candidate view free of
    // roll.
    const Vec4 right = unit(Vec4_Set(Vec4_GetZ(back), 0.0f, -Vec4_GetX(back), 0.0f));
    const Vec4 up =
        unit(Vec4_Set(Vec4_GetY(back) * Vec4_GetZ(right) - Vec4_GetZ(back) * Vec4_GetY(right),
                      Vec4_GetZ(back) * Vec4_GetX(right) - Vec4_GetX(back) * Vec4_GetZ(right),
                      Vec4_GetX(back) * Vec4_GetY(right) - Vec4_GetY(back) * Vec4_GetX(right), 0.0f));
    const auto inView = [&](Vec4 v) {
        return Vec4_Set(SolverDot(v, right), SolverDot(v, up), SolverDot(v, back), 0.0f);
    };
    const auto yawOf = [](Vec4 v) { return std::atan2(-Vec4_GetX(v), -Vec4_GetZ(v)) * kSolverRadToDeg; };
    float cost = 0.0f;
    if (FightCount == 2) {
        if (FightLineAngle != 0.0f) {
            // The angle between the pair's line and the view direction, 0 to 180: near 0 the first
            // point lies beyond the second, near 180 the second lies beyond the first, and 90 is
            // across the view. With FightLineAngle 30 and an l of 170, the boss term is 30 - 10 =
            // 20 and adds 100 to the cost.
            const float l = std::fabs(yawOf(inView(Vec4_Sub(FightPoints[0], FightPoints[1]))));
            float term = 0.0f;
            if (ObscuredBoss) term += std::max(FightLineAngle - (180.0f - l), 0.0f);
            if (ObscuredPlayer) term += std::max(FightLineAngle - l, 0.0f);
            cost += 5.0f * term;
        }
        if (TrackToFrame) {
            float lo = 0.0f, hi = 0.0f;
            for (int32_t i = 0; i < 2; ++i) {
                const Vec4 v = inView(Vec4_Sub(FightPoints[i], p));
                const float centre = -yawOf(v);
                // A target at or behind the camera is taken at the near depth.
                const float depth = std::max(std::max(-Vec4_GetZ(v), NearDepth), 1e-6f);
                const float radius = std::atan(FightRadii[i] / depth) * kSolverRadToDeg;
                lo = i == 0 ? centre - radius : std::min(lo, centre - radius);
                hi = i == 0 ? centre + radius : std::max(hi, centre + radius);
            }
            // Only the part of the span wider than the zone costs: from -25 to 20 in a zone of 40
            // is 5 degrees over, so 250.
            cost += 50.0f * std::max(hi - lo - ZoneWidth, 0.0f);
        }
    }
    const Vec4 view = Vec4_Sub(look, p);
    // Looking the way the current camera looks gives a dot product of -1 and so -100, which means
    // that the total can be negative and only comparisons between candidates matter.
    cost += 100.0f * SolverDot(unit(view), BackAxis) + Rail_ParameterTerm(FightRail, x, RailParameter);
    return Vec4_WithW(p, cost);
}

void FrameSolver::Gather(const Mat44& cameraMatrix, const TargetList& list) {
    View = SolverInverse(cameraMatrix);
    const Vec4 eye = cameraMatrix.r[3];
    const Vec4 forward = Vec4_Scale(SolverDirection(cameraMatrix.r[2]), -1.0f);
    const float g = NearDepth;
    Count = 0;
    for (const TargetEntry* e = list.First; e != nullptr && Count < kMaxEntries; e = e->Next) {
        if ((e->Kind & kLookTarget) == 0) continue;
        Entry& out = Entries[Count++];
        out = Entry{};
        // Entries keep a pointer into the list and read weight, frame and radius through it later,
        // so the list has to outlive the solver's use.
        out.Source = e;
        out.Point = Mat44_Transform(SolverPoint(e->Point), Space);
        out.Pushed = out.Point;
        const float depth = SolverDot(Vec4_Sub(out.Point, eye), forward);
        // Points nearer than the near depth move out towards it (none without a near depth).
        if (g > 0.0f && depth < g) {
            // m is the point moved straight forward to the near depth. The blend back towards the
            // real point fades with depth / g, so there is no jump at the threshold: with g 10, a
            // depth of 5 becomes 7.5, a depth of 9 becomes 9.1, and anything at or behind the
            // camera lands on 10.
            const Vec4 m = Vec4_Add(out.Point, Vec4_Scale(forward, g - depth));
            out.Pushed =
                SolverPoint(Vec4_Add(m, Vec4_Scale(Vec4_Sub(out.Point, m), std::max(depth / g, 0.0f))));
        }
    }
    // Numbers runs of equal priority, then reverses the numbers so that earlier runs weigh more in
    // FitCost: priorities 5, 5, 3, 1 count as 1, 1, 2, 3 and end as 3, 3, 2, 1. Equal priorities
    // that are not adjacent form separate groups.
    int32_t counter = 0;
    for (int32_t i = 0; i < Count; ++i)
        if (i == 0 || Entries[i].Source->Priority != Entries[i - 1].Source->Priority)
            Entries[i].Group = ++counter;
        else
            Entries[i].Group = counter;
    for (int32_t i = 0; i < Count; ++i) Entries[i].Group = counter - Entries[i].Group + 1;
    for (int32_t i = Count; i < kMaxEntries; ++i) Entries[i] = Entry{};
}

void FrameSolver::ComputeAnglesPlayer() {
    for (int32_t i = 0; i < Count; ++i) {
        Entry& e = Entries[i];
        const float d = e.Source->FrameWeight();
        const Vec4 l = Mat44_Transform(e.Pushed, View);
        const float* r = Rect(e);
        const float c = (r[1] + r[3]) * 0.5f, b = (r[0] + r[2]) * 0.5f;
        // A weight of 0 puts the entry on its frame's centre with no size. In a frame from 20 to
        // -10 the centre is 5, so a yaw of 25 at weight 0.5 becomes 15.
        e.Yaw = c + (SolverYaw(l) - c) * d;
        e.Pitch = b + (SolverPitch(l) - b) * d;
        e.Size = std::atan(e.Source->Radius / std::max(-Vec4_GetZ(l), NearDepth)) * kSolverRadToDeg * d;
    }
}

void FrameSolver::ComputeAnglesWeighted() {
    for (int32_t i = 0; i < Count; ++i) {
        Entry& e = Entries[i];
        const float w = e.Source->FrameWeight();
        // The pull happens in space before projection, so a weight of 0 collapses the entry onto
        // the pivot rather than onto its frame's centre.
        const Vec4 p = SolverPoint(Vec4_Add(Pivot, Vec4_Scale(Vec4_Sub(e.Pushed, Pivot), w)));
        const Vec4 l = Mat44_Transform(p, View);
        e.Yaw = SolverYaw(l);
        e.Pitch = SolverPitch(l);
        e.Size = std::atan(e.Source->Radius / std::max(-Vec4_GetZ(l), NearDepth)) * kSolverRadToDeg * w;
    }
}

// The entries' angles stay fixed while p and y accumulate as a shift of the frames, which is taken
// off the caller's angles at the end. Without entries both angles come back unchanged.
void FrameSolver::Solve(float* pitch, float* yaw) const {
    float p = 0.0f, y = 0.0f;
    // First pass: centre each group of the entries above the floor in its frame.
    Box box;
    for (int32_t i = Count - 1; i >= 0; --i) {
        const Entry& e = Entries[i];
        if (e.Source->Priority < PriorityFloor) continue;
        box.Add(e);
        // The box keeps growing until the player bit changes or the list's start is reached; the
        // entry that closes it supplies the frame.
        if (i != 0 && PlayerBit(Entries[i - 1]) == PlayerBit(e)) continue;
        const float* r = Rect(e);
        const float t = r[0] + p, b = r[2] + p, l = r[1] + y, rt = r[3] + y;
        p += -0.5f * ((t - box.pitchMax) - (box.pitchMin - b));
        // Moves the frame's centre onto the box's centre: a frame from 20 to -20 with a box from
        // 10 to 30 gives y = 20.
        y += -0.5f * ((rt - box.yawMin) - (box.yawMax - l));
        box = Box{};
    }
    // Second pass: move just enough to bring each group inside its frame, back to front.
    box = Box{};
    for (int32_t i = Count - 1; i >= 0; --i) {
        const Entry& e = Entries[i];
        box.Add(e);
        if (i != 0 && Entries[i - 1].Source->Priority == e.Source->Priority &&
            PlayerBit(Entries[i - 1]) == PlayerBit(e))
            continue;
        const float* r = Rect(e);
        const float t = y + r[3], u = y + r[1];
        // A box wider than the frame is centred, so it overruns both sides equally; otherwise the
        // frame moves by the overrun alone. For a frame from 10 to -10 and a box from 5 to 15, v
        // is -5 and the frame shifts to 15 and -5. Groups nearer the list's start come later and
        // have the last word.
        if (box.yawMin < t || box.yawMax > u) {
            float v = t - box.yawMin;
            if (box.yawMax - box.yawMin > u - t)
                v = (v - (box.yawMax - u)) * 0.5f;
            else if (box.yawMin >= t)
                v = u - box.yawMax;
            y -= v;
        }
        const float o = p + r[2], q = p + r[0];
        if (box.pitchMin < o || box.pitchMax > q) {
            float v = q - box.pitchMax;
            if (box.pitchMax - box.pitchMin > q - o)
                v = (v - (box.pitchMin - o)) * 0.5f;
            else if (box.pitchMin < o)
                v = o - box.pitchMin;
            p -= v;
        }
        box = Box{};
    }
    *yaw -= y;
    *pitch -= p;
}

float FrameSolver::FitCost(Vec4 position) const {
    float cost = 0.0f;
    for (int32_t i = 0; i < Count; ++i) {
        const Entry& e = Entries[i];
        // Ends the loop rather than skipping the entry, so everything after it in the list is free
        // of cost too.
        if (e.Source->Priority < -1) break;
        const float w = e.Source->FrameWeight();
        const Vec4 d = Vec4_Sub(Vec4_Add(Pivot, Vec4_Scale(Vec4_Sub(e.Pushed, Pivot), w)), position);
        // The offset already starts at the candidate position, so only the rotation of View may
        // act on it.
        const Vec4 l = Mat44_Transform(SolverDirection(d), View);
        const float pitch = SolverPitch(l), yaw = SolverYaw(l);
        const float s =
            std::atan(e.Source->Radius / std::max(-Vec4_GetZ(l), NearDepth)) * kSolverFitDegrees * w;
        const float* r = Rect(e);
        // Each edge counts separately, so a box wider than its frame pays on both sides. A yaw of
        // 15 with s 3 against a left limit of 10 overruns by 8.
        const float overflow = std::max(0.0f, yaw + s - r[1]) + std::max(0.0f, r[3] - (yaw - s)) +
                               std::max(0.0f, r[2] - (pitch - s)) + std::max(0.0f, pitch + s - r[0]);
        cost += overflow * static_cast<float>(e.Group) * (e.Source->Scale * e.Source->BaseWeight * w);
    }
    return cost;
}

// Changes Candidate and View on each call, while the pushed points stay as gathered from the
// starting camera.
Vec4 FrameSolver::DollyCost(float x) {
    SetDistanceFromDepth(&Candidate, x);
    const Mat44 camera = OrbitToMatrix(Candidate);
    View = SolverInverse(camera);
    const Vec4 position = camera.r[3];
    const float v = FitCost(position);
    float over = 0.0f;
    if (x < DollyLimits[0]) over += DollyLimits[0] - x;
    if (x > DollyLimits[1]) over += x - DollyLimits[1];
    float rail = 0.0f;
    if (TrackToMinimumDistance) {
        rail = x;
    } else if (RailParameter >= 0.0f) {
        rail = std::fabs(x - RailParameter);
        // On a looping rail the shorter way round counts: with length 100, 95 and 5 are 10 apart,
        // not 90.
        if (RailLength > 0.0f) rail = std::min(rail, RailLength - rail);
    }
    // The jump of 10000 for even a slight overrun puts positions that fit ahead of those that do
    // not, unless range or rail terms grow as large.
    const float cost = over * 100.0f + (v > 0.0f ? v + 10000.0f : v) + rail;
    return Vec4_Set(Vec4_GetX(position), Vec4_GetY(position), Vec4_GetZ(position), cost);
}

float FrameSolver::DepthLimits(float a, float minDepth, float maxDepth) const {
    Orbit orbit = Candidate;
    SetDistanceFromDepth(&orbit, a);
    const Mat44 view = SolverInverse(OrbitToMatrix(orbit));
    float lo = 1000.0f, hi = -1000.0f;
    for (int32_t i = 0; i < Count; ++i) {
        const Entry& e = Entries[i];
        const float w = std::clamp(e.Source->FrameWeight(), 0.0f, 1.0f);
        const float depth = -Vec4_GetZ(Mat44_Transform(e.Point, view));
        // A weight of 1 takes the depth fully and 0 ignores it. Between them the limit moves only
        // part of the way from its far starting value, so one entry at depth 20 and weight 0.5
        // gives a lo of 510.
        lo += (std::min(lo, depth) - lo) * w;
        hi += (std::max(hi, depth) - hi) * w;
    }
    // Moving the camera back by one unit adds one to every depth, so a and lo shift together. The
    // minimum is applied last and wins: lo 5 and hi 30 with limits 4 and 25 move a by -5, then +4.
    if (maxDepth < hi) {
        a -= hi - maxDepth;
        lo -= hi - maxDepth;
    }
    if (lo < minDepth) a += minDepth - lo;
    return a;
}

} // namespace camera
