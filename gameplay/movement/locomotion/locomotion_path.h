// The locomotion controller's path follower: until the navigation paths land it steers along the
// straight polyline through its points (no smoothing, no mesh queries) and answers "arrived" when
// it holds none. Main thread; fixed storage, nothing allocated.
//
//   path.SetPoints(points, count, -1.0f);
//   path.Advance(position, stopDistance);
//   Vec4 steer = path.GetSteerDirection(position, facing);
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

namespace ms {

constexpr int32_t kLocomotionPathPoints = 10;
/// Within this horizontal distance an intermediate point counts as passed.
constexpr float kLocomotionPathPassRadius = 1.5f;

struct LocomotionPath {
    Vec4 points[kLocomotionPathPoints];
    int32_t count = 0;
    int32_t index = 0; // the point steered at; -1 = start again
    Vec4 destination = Vec4_Set(0, 0, 0, 1);
    float closeRangeValue = -1.0f;
    /// Horizontal length of segment k (point k to k + 1), kept with the points.
    float segmentLengths[kLocomotionPathPoints] = {};

    LocomotionPath();
    void Reset();
    /// The points used as they are.
    void SetPoints(const Vec4* source, int32_t pointCount, float closeRange);
    /// The points to be pathed: straight segments until the navigation paths land. `restart`
    /// begins at the first point again even when the same points are given.
    void SetPointsPathed(const Vec4* source, int32_t pointCount, bool restart, float closeRange);
    /// Steps past every intermediate point within the pass radius (or the stop distance when
    /// larger), horizontally.
    void Advance(Vec4 position, float stopDistance);
    /// Horizontal unit direction to the current point; `fallback` when there is none or it is
    /// reached.
    Vec4 GetSteerDirection(Vec4 position, Vec4 fallback) const;
    /// Horizontal length from the position through the remaining points; 0 without points.
    float RemainingLength(Vec4 position) const;
    /// Length along the path before it bends by more than the angle (radians).
    float StraightLength(Vec4 position, float angle) const;
    bool HasArrived(Vec4 position, float stopDistance) const;
    /// The turn between segments i and i + 1 in radians (0 when they do not both exist).
    float CornerBetween(int32_t i) const;
    /// The horizontal length of segment i (from the current position for the current one).
    float SegmentLength(int32_t i) const;
    /// Path-point i (clamped).
    Vec4 Point(int32_t i) const;

private:
    void KeepSegmentLengths();
    // The straight-path angle's cosine and the bends it finds between segments k and k + 1.
    mutable float straightAngle_ = 0.0f;
    mutable float straightCos_ = 1.0f;
    mutable bool bendsKept_ = false;
    mutable bool bendAfter_[kLocomotionPathPoints] = {};
};

} // namespace ms
