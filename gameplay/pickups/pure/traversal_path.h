// A creature's path follower: up to 10 waypoints become a path of up to 25 points over the
// navigation mesh, and the creature's progress along it (direction, lengths, arrival). Lengths,
// distances and directions are taken on the ground plane (x and z) except the ones marked 3D.
// Everything is measured from the owner's current position. The owner's thread (the
// locomotion controller's update).
//
//   path.Build(waypoints, false, loop, arriveRadius, fromNearest);
//   path.Advance();
//   Vec4 heading = path.GetDirection();
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

constexpr int32_t kWaypointListCapacity = 10;
constexpr int32_t kTraversalPathCapacity = 25;

struct WaypointList {
    Vec4 points[kWaypointListCapacity]; // empty slots (0, 0, 0, 1)
    int32_t count;

    void Clear();
    /// Ignored when 10 are stored.
    void Add(Vec4 point);
    void Reverse();
    /// Same count and bit-identical positions.
    bool Equals(const WaypointList& other) const;
    /// The nearest (3D) to the position, the first of equal distances; -1 when empty.
    int32_t NearestIndex(Vec4 position) const;
    /// The first 10 of the array (a negative count is none).
    void FromArray(const Vec4* array, int32_t count);
    void FromPoint(Vec4 point);
};
/// The squared distance is at least 1.0000001e-6.
bool PointsDiffer(Vec4 p, Vec4 q);

/// The navigation query filter record: 64 area costs and the include and exclude words (32-bit
/// here: the mesh library keeps 16 of each).
struct NavQueryFilterRecord {
    float areaCost[64];
    uint32_t includeFlags;
    uint32_t excludeFlags;
    uint32_t reserved;
};
/// Costs 1.0, include 0x8077, exclude 0xFE.
NavQueryFilterRecord NavQueryFilter_Default();

struct NavPathPoint {
    Vec4 position;
    uint64_t references[2];
};

/// The navigation queries the path asks.
class TraversalNav {
public:
    virtual ~TraversalNav() = default;
    /// The nearest mesh point within the half-extents; false when none.
    virtual bool FindNearestPoint(const NavQueryFilterRecord& filter, Vec4 point, Vec4 halfExtents,
                                  Vec4* out) = 0;
    /// At most `capacity` points from `from` to `to`; the count (0 when no path).
    virtual int32_t FindPath(const NavQueryFilterRecord& filter, Vec4 from, Vec4 to, NavPathPoint* out,
                             int32_t capacity) = 0;
};

/// What the path reads of its owner.
class TraversalPathOwner {
public:
    virtual ~TraversalPathOwner() = default;
    virtual Vec4 Position() = 0;
    virtual Mat44 WorldMatrix() = 0;
    /// The path-tolerance flag: no off-segment answer from DistanceAlongSegment.
    virtual bool PathTolerance() = 0;
    /// The navigation agent's filter; null without one.
    virtual const NavQueryFilterRecord* AgentFilter() = 0;
};

class TraversalPath {
public:
    void Construct(TraversalPathOwner* owner, TraversalNav* nav);
    void Reset();

    void SetWaypointsDirect(const WaypointList& waypoints, float arriveRadius);
    void Build(const WaypointList& waypoints, bool forceRebuild, bool loop, float arriveRadius,
               bool fromNearest);
    /// The whole path becomes a navigation path from the owner to the target; always true.
    bool QueryLeg(Vec4 target);
    NavQueryFilterRecord GetQueryFilter() const;

    void Advance();
    void Restart() { current = -1; }
    bool HasArrived(float radius) const;
    Vec4 GetDirection() const;
    Vec4 DirectionTo(Vec4 point) const;
    Vec4 DirectionToPointAtDistance(float x) const;
    Vec4 PointAtDistance(float x) const;
    float TotalLength() const;
    float RemainingLength() const;
    float RemainingStraightLength(float angle) const;
    /// 3D; -1 with fewer than 2 points.
    int32_t NearestSegment() const;
    float SegmentLength(int32_t i) const;
    /// -10 when more than 1 unit off the segment (unless the owner's path tolerance).
    float DistanceAlongSegment(Vec4 position, int32_t i) const;
    float SegmentCosine(int32_t a, int32_t b) const;
    int32_t FindStraightRunEnd(int32_t start, float cosine) const;
    bool IsPastSegmentEnd(int32_t i, float margin) const;
    /// Within 3 units (3D, inclusive) of the last point.
    bool IsNearEnd(Vec4 position) const;

    TraversalPathOwner* owner;
    TraversalNav* nav;
    WaypointList waypoints;
    NavPathPoint points[kTraversalPathCapacity];
    int32_t pointCount;
    int32_t current; // -1: heading for point 0
    uint8_t failed;
    uint8_t arrived;

private:
    Vec4 Start(int32_t i) const;
    Vec4 Creature() const;
};

/// The owner's distance from its current segment (projected in 3D, measured on the ground).
float TraversalPath_DistanceFromSegment(const TraversalPath& path);
