/*
 * Builds a path of up to kTraversalPathCapacity points and answers where its owner is on it. The
 * points are either the waypoints themselves (SetWaypointsDirect) or navigation queries joined leg
 * by leg (Build); both reset the old path first. The index current names the segment from
 * points[current] to the next point, and -1 is the approach from the owner's live position to
 * points[0]. Advance moves current forward, while the length, direction and arrival queries only
 * read. Positions are projected onto segments in 3D, but lengths are measured on the ground plane.
 * Construct must run before anything else, because the owner is asked for its position throughout.
 */
#include "gameplay/pickups/pure/traversal_path.h"

#include <cmath>
#include <cstring>

namespace {

// The square of about 0.001 units. It separates points in PointsDiffer and is also the shortest
// segment Project will divide by.
constexpr float kDifferSquared = 1.0000001e-6f;
// Negative so that it fails the test in IsPastSegmentEnd: -10 plus a margin of up to 10 cannot
// exceed a length of 0 or more.
constexpr float kOffSegment = -10.0f;
// How far, in 3D, a leg may end from its waypoint and still count as having reached it; IsNearEnd
// uses the same distance.
constexpr float kLegReach = 3.0f;

Vec4 EmptySlot() {
    return Vec4_Set(0, 0, 0, 1);
}

Vec4 FlatXZ(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f);
}

// Length on the XZ plane: (3, 7, 4) gives 5, as height does not count.
float Ground(Vec4 v) {
    return std::sqrt(Vec4_GetX(Vec4_LengthSquared3(FlatXZ(v))));
}

float Distance3(Vec4 a, Vec4 b) {
    return std::sqrt(Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(a, b))));
}

Vec4 FlatUnit(Vec4 v) {
    return Vec4_Normalize3ZeroW(FlatXZ(v));
}

float Dot(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}

// p projected onto a-b (3D) and clamped; a for a segment shorter than the threshold.
Vec4 Project(Vec4 p, Vec4 a, Vec4 b) {
    const Vec4 ab = Vec4_MaskXYZ(Vec4_Sub(b, a));
    const float squared = Dot(ab, ab);
    // Written as a negated >= so that a NaN length also returns a, besides keeping the division
    // below away from zero.
    if (!(squared >= kDifferSquared)) return a;
    const float t = std::fmin(std::fmax(Dot(Vec4_Sub(p, a), ab) / squared, 0.0f), 1.0f);
    return Vec4_Add(a, Vec4_Scale(ab, t));
}

float DistanceToSegment3(Vec4 p, Vec4 a, Vec4 b) {
    return Distance3(p, Project(p, a, b));
}

} // namespace

void WaypointList::Clear() {
    for (Vec4& p : points) p = EmptySlot();
    count = 0;
}

void WaypointList::Add(Vec4 point) {
    // A full list drops the point without a signal, so a caller who needs to know must compare
    // count before and after.
    if (count < 0 || count >= kWaypointListCapacity) return;
    points[count++] = point;
}

void WaypointList::Reverse() {
    for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
        const Vec4 t = points[i];
        points[i] = points[j];
        points[j] = t;
    }
}

bool WaypointList::Equals(const WaypointList& other) const {
    if (count != other.count) return false;
    // Compares bytes, w included: 0.0 and -0.0 count as different. PointsDiffer is the comparison
    // with a tolerance.
    for (int32_t i = 0; i < count && i < kWaypointListCapacity; ++i)
        if (std::memcmp(&points[i], &other.points[i], sizeof(Vec4)) != 0) return false;
    return true;
}

// Measures in 3D. An empty list gives -1, and of two equally near points the lower index wins,
// because only a strictly smaller distance replaces the best.
int32_t WaypointList::NearestIndex(Vec4 position) const {
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < count && i < kWaypointListCapacity; ++i) {
        const float d = Distance3(points[i], position);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void WaypointList::FromArray(const Vec4* array, int32_t n) {
    Clear();
    // A null array or an n of 0 or less leaves the list empty; Add drops what goes beyond the
    // capacity.
    for (int32_t i = 0; i < n && array != nullptr; ++i) Add(array[i]);
}

void WaypointList::FromPoint(Vec4 point) {
    Clear();
    Add(point);
}

bool PointsDiffer(Vec4 p, Vec4 q) {
    const Vec4 d = Vec4_MaskXYZ(Vec4_Sub(p, q));
    return Dot(d, d) >= kDifferSquared;
}

NavQueryFilterRecord NavQueryFilter_Default() {
    NavQueryFilterRecord filter{};
    for (float& cost : filter.areaCost) cost = 1.0f;
    filter.includeFlags = 0x8077;
    filter.excludeFlags = 0xFE;
    return filter;
}

// Both pointers are kept but not owned, so the owner and the navigation must outlive the path. A
// null navigation is allowed and makes queries yield no points.
void TraversalPath::Construct(TraversalPathOwner* pathOwner, TraversalNav* navigation) {
    owner = pathOwner;
    nav = navigation;
    Reset();
}

// Empties the path and its waypoints but keeps owner and nav. With current at -1 the next path
// begins with its approach.
void TraversalPath::Reset() {
    waypoints.Clear();
    for (NavPathPoint& p : points) p = {EmptySlot(), {0, 0}};
    pointCount = 0;
    current = -1;
    failed = 0;
    arrived = 0;
}

Vec4 TraversalPath::Creature() const {
    return owner->Position();
}

// For i = -1 the start is the owner's position now, so the approach segment shortens as the owner
// moves.
Vec4 TraversalPath::Start(int32_t i) const {
    return i < 0 ? Creature() : points[i].position;
}

NavQueryFilterRecord TraversalPath::GetQueryFilter() const {
    const NavQueryFilterRecord* agent = owner->AgentFilter();
    return agent != nullptr ? *agent : NavQueryFilter_Default();
}

void TraversalPath::SetWaypointsDirect(const WaypointList& w, float arriveRadius) {
    // Setting the same list again changes nothing, so repeated calls do not throw current back to
    // the start.
    if (w.Equals(waypoints)) return;
    Reset();
    waypoints = w;
    const int32_t n = w.count < 0 ? 0 : (w.count > kWaypointListCapacity ? kWaypointListCapacity : w.count);
    for (int32_t i = 0; i < n; ++i) points[i] = {w.points[i], {0, 0}};
    pointCount = n;
    if (n > 0 && Ground(Vec4_Sub(w.points[n - 1], Creature())) <= arriveRadius) arrived = 1;
}

// Replaces the whole path with one query from the owner to the target. Build judges the outcome by
// pointCount, not by the return value.
bool TraversalPath::QueryLeg(Vec4 target) {
    const NavQueryFilterRecord filter = GetQueryFilter();
    NavPathPoint leg[kTraversalPathCapacity];
    // The query writes to a local array because Reset wipes points before the result is copied in.
    int32_t n = nav != nullptr ? nav->FindPath(filter, Creature(), target, leg, kTraversalPathCapacity) : 0;
    n = n < 0 ? 0 : (n > kTraversalPathCapacity ? kTraversalPathCapacity : n);
    Reset();
    for (int32_t i = 0; i < n; ++i) points[i] = leg[i];
    pointCount = n;
    return true;
}

void TraversalPath::Build(const WaypointList& w, bool forceRebuild, bool loop, float arriveRadius,
                          bool fromNearest) {
    const int32_t count = w.count > kWaypointListCapacity ? kWaypointListCapacity : w.count;
    // An empty list is ignored and the existing path stays.
    if (count <= 0) return;
    // A failed path is built again even for the same waypoints; a good one costs only this
    // comparison unless the caller forces it.
    if (w.Equals(waypoints) && failed == 0 && !forceRebuild) return;
    const int32_t first = fromNearest ? w.NearestIndex(Creature()) : 0;
    QueryLeg(w.points[first]);
    // Must follow QueryLeg, whose Reset clears the stored waypoints; without them the comparison
    // above would never match.
    waypoints = w;
    failed = 0;

    const NavQueryFilterRecord filter = GetQueryFilter();
    const Vec4 extents = Vec4_Set(10, 10, 10, 0);
    int32_t meant = first;
    // The legs up to the last waypoint, plus one full round for a loop. With 3 waypoints starting
    // at index 2, that is 0 + 3 legs, to 0, 1 and 2.
    const int32_t legs = (count - 1 - first) + (loop ? count : 0);
    for (int32_t leg = 0; leg < legs && pointCount < kTraversalPathCapacity; ++leg) {
        // The index reaches at most 2 * count - 1, so subtracting count once is enough to wrap it.
        const int32_t k = first + 1 + leg < count ? first + 1 + leg : first + 1 + leg - count;
        if (pointCount == 0) { // nothing to start the leg from
            failed = 1;
            break;
        }
        // A leg starts where the path really ended, not at the waypoint it aimed for, so the
        // points stay connected after a short leg.
        const Vec4 start = points[pointCount - 1].position;
        // Checks the previous leg against its own target, so meant may only move to k afterwards.
        // A miss marks the path failed, but building goes on.
        if (Distance3(start, w.points[meant]) > kLegReach) failed = 1;
        meant = k;
        Vec4 from, to;
        if (nav == nullptr || !nav->FindNearestPoint(filter, start, extents, &from) ||
            !nav->FindNearestPoint(filter, w.points[k], extents, &to)) {
            failed = 1;
            // The waypoint is left out, and the next leg starts from the same last point.
            continue;
        }
        NavPathPoint path[kTraversalPathCapacity];
        int32_t n = nav->FindPath(filter, from, to, path, kTraversalPathCapacity);
        n = n > kTraversalPathCapacity ? kTraversalPathCapacity : n;
        // Skips path[0], which repeats the point the leg started from. The bound on pointCount
        // cuts a leg that no longer fits.
        for (int32_t i = 1; i < n && pointCount < kTraversalPathCapacity; ++i) points[pointCount++] = path[i];
    }
    const Vec4 last = w.points[count - 1];
    // Covers the final leg, which the check inside the loop does not see, and a path cut off at
    // the capacity.
    if (pointCount == 0 || Distance3(points[pointCount - 1].position, last) > kLegReach) failed = 1;
    if (Ground(Vec4_Sub(last, Creature())) <= arriveRadius) arrived = 1;
}

// Ground length from point i to i + 1. An index of -1 measures the approach, and an index without
// a following point gives 0.
float TraversalPath::SegmentLength(int32_t i) const {
    if (i + 1 >= pointCount || i + 1 < 0) return 0.0f;
    return Ground(Vec4_Sub(points[i + 1].position, Start(i)));
}

float TraversalPath::DistanceAlongSegment(Vec4 position, int32_t i) const {
    if (i + 1 >= pointCount || i + 1 < 0) return 0.0f;
    const Vec4 start = Start(i);
    const Vec4 g = Project(position, start, points[i + 1].position);
    // More than 1 unit beside the segment on the ground counts as having left it, unless the owner
    // allows the deviation. A difference in height does not matter here.
    if (Ground(Vec4_Sub(g, position)) > 1.0f && !owner->PathTolerance()) return kOffSegment;
    return Ground(Vec4_Sub(g, start));
}

bool TraversalPath::IsPastSegmentEnd(int32_t i, float margin) const {
    return DistanceAlongSegment(Creature(), i) + margin > SegmentLength(i);
}

float TraversalPath::SegmentCosine(int32_t a, int32_t b) const {
    // A missing segment counts as straight on, since 1 is the cosine of no turn.
    if (a + 1 >= pointCount || b + 1 >= pointCount || a + 1 < 0 || b + 1 < 0) return 1.0f;
    const Vec4 da = FlatUnit(Vec4_Sub(points[a + 1].position, Start(a)));
    const Vec4 db = FlatUnit(Vec4_Sub(points[b + 1].position, Start(b)));
    return Dot(da, db);
}

// Returns the index of the point where the run ends, not of a segment. It goes on while each
// turn's cosine is at least the given one. A path with one point gives 0, an empty one -1.
int32_t TraversalPath::FindStraightRunEnd(int32_t start, float cosine) const {
    if (pointCount < 2) return pointCount - 1;
    if (start < 0) {
        const Vec4 d1 = FlatUnit(Vec4_Sub(points[1].position, points[0].position));
        const Vec4 d0 = FlatUnit(Vec4_Sub(points[0].position, Creature()));
        // From the approach, a sharp turn at the first point ends the run right there, at index 0.
        if (Dot(d1, d0) < cosine) return 0;
        start = 0;
    }
    while (start < pointCount - 2 && SegmentCosine(start, start + 1) >= cosine) ++start;
    return start + 1;
}

void TraversalPath::Advance() {
    if (pointCount <= 1) return;
    for (int32_t steps = 0; steps < kTraversalPathCapacity; ++steps) {
        // Stops at the last segment, so current does not go past pointCount - 2. On the approach
        // the distance covered is 0, as the segment starts at the owner, so it ends once the first
        // point is less than 1 unit away.
        if (current >= pointCount - 2 || !IsPastSegmentEnd(current, 1.0f)) return;
        ++current;
    }
}

bool TraversalPath::HasArrived(float radius) const {
    if (pointCount == 0) return true;
    if (pointCount == 1) return Ground(Vec4_Sub(points[0].position, Creature())) < radius;
    // Needs current on the last segment, so Advance has to have brought it there; being close to
    // the end from an earlier segment is not enough.
    return current == pointCount - 2 && IsPastSegmentEnd(current, radius + 0.5f);
}

Vec4 TraversalPath::DirectionTo(Vec4 point) const {
    const Vec4 v = FlatXZ(Vec4_Sub(point, Creature()));
    // An owner standing on the point has no direction to normalize, so its facing, the negated
    // third row of the world matrix, is used.
    if (Dot(v, v) <= 1e-30f) return Vec4_MaskXYZ(Vec4_Neg(owner->WorldMatrix().r[2]));
    return Vec4_Normalize3ZeroW(v);
}

Vec4 TraversalPath::GetDirection() const {
    // On an empty path the target remains the owner's own position, and DirectionTo then answers
    // with the facing.
    Vec4 target = Creature();
    if (pointCount == 1 || (pointCount > 1 && current < 0))
        target = points[0].position;
    else if (pointCount > 1)
        target = current >= pointCount - 1 ? points[pointCount - 1].position : points[current + 1].position;
    return DirectionTo(target);
}

// Searches all segments between stored points, whatever current says, and leaves the approach out.
// Fewer than two points give -1, and the earlier segment wins a tie.
int32_t TraversalPath::NearestSegment() const {
    int32_t best = -1;
    float bestDistance = 0.0f;
    const Vec4 c = Creature();
    for (int32_t i = 0; i + 1 < pointCount; ++i) {
        const float d = DistanceToSegment3(c, points[i].position, points[i + 1].position);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

Vec4 TraversalPath::PointAtDistance(float x) const {
    if (pointCount == 0) return Creature();
    if (pointCount == 1) return points[0].position;
    const auto along = [this](int32_t i, float distance) {
        const Vec4 a = points[i].position;
        const Vec4 dir = Vec4_Normalize3ZeroW(Vec4_Sub(points[i + 1].position, a));
        return Vec4_Add(a, Vec4_Scale(dir, distance));
    };
    const int32_t n = NearestSegment();
    const float das = DistanceAlongSegment(Creature(), n);
    // The ground length left on the nearest segment. If x fits in it, the point lies on that
    // segment; otherwise the loop uses up whole segments until x is reached.
    const float f = std::fmax(SegmentLength(n) - das, 0.0f);
    // The lower bound of 0 matters when das is the off-segment -10: x = 3 would otherwise land 7
    // units before the segment's start.
    if (x <= f) return along(n, std::fmax(das + x, 0.0f));
    float sum = f;
    for (int32_t k = n + 1; k + 1 < pointCount; ++k) {
        const float length = SegmentLength(k);
        if (sum + length >= x) return along(k, x - sum);
        sum += length;
    }
    return points[pointCount - 1].position;
}

Vec4 TraversalPath::DirectionToPointAtDistance(float x) const {
    return DirectionTo(PointAtDistance(x));
}

float TraversalPath::TotalLength() const {
    if (pointCount == 0) return 0.0f;
    float total = 0.0f;
    for (int32_t i = 0; i + 1 < pointCount; ++i) total += SegmentLength(i);
    // The way to the first point counts only during the approach; after that the total is the
    // fixed length between the points.
    if (current == -1) total += Ground(Vec4_Sub(points[0].position, Creature()));
    return total;
}

float TraversalPath::RemainingLength() const {
    const float total = TotalLength();
    if (current == -1 || pointCount == 0) return total;
    float d = DistanceAlongSegment(Creature(), current);
    // Less than 0.1 along the first segment, or off it, counts as not having started, so the way
    // to the first point is added to the full length.
    if (current == 0 && d < 0.1f) return total + Ground(Vec4_Sub(points[0].position, Creature()));
    for (int32_t i = 0; i < current; ++i) d += SegmentLength(i);
    return std::fmax(total - d, 0.0f);
}

// The angle is in radians. Adds up the ground from the owner to the first turn sharper than it.
float TraversalPath::RemainingStraightLength(float angle) const {
    if (pointCount == 0) return 0.0f;
    const Vec4 c = Creature();
    const float toFirst = Ground(Vec4_Sub(points[0].position, c));
    if (pointCount == 1) return toFirst;
    const float cosine = std::cos(angle);
    const bool approach =
        current < 0 || (current == 0 && DistanceAlongSegment(c, 0) < 0.1f && toFirst > 0.1f);
    float length;
    int32_t next;
    int32_t end;
    if (approach) {
        length = toFirst;
        next = 0;
        end = FindStraightRunEnd(-1, cosine);
    } else {
        length = std::fmax(SegmentLength(current) - DistanceAlongSegment(c, current), 0.0f);
        // The current segment is already counted in part, so the sum goes on with the following
        // one. Segment i ends at point i + 1, so i < end stops exactly at the bend.
        next = current + 1;
        end = FindStraightRunEnd(current, cosine);
    }
    for (int32_t i = next; i < end; ++i) length += SegmentLength(i);
    return length;
}

bool TraversalPath::IsNearEnd(Vec4 position) const {
    return pointCount > 0 && Distance3(points[pointCount - 1].position, position) <= kLegReach;
}

// Ground distance from the owner to its current segment. It gives 0 during the approach, which
// starts at the owner, and when there is no such segment or it is shorter than 0.001.
float TraversalPath_DistanceFromSegment(const TraversalPath& path) {
    const int32_t i = path.current;
    if (i + 1 >= path.pointCount || i + 1 < 0) return 0.0f;
    const Vec4 c = path.owner->Position();
    const Vec4 a = i < 0 ? c : path.points[i].position;
    const Vec4 b = path.points[i + 1].position;
    const Vec4 ab = Vec4_MaskXYZ(Vec4_Sub(b, a));
    if (std::sqrt(Dot(ab, ab)) < 0.001f) return 0.0f;
    return Ground(Vec4_Sub(Project(c, a, b), c));
}
