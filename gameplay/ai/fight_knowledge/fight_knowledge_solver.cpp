// The job's soldier stages: the cells each zone allows, the fight-position solver (separation,
// zone containment, the pull back onto reachable cells), the sight rays with their obstruction
// timers, and the published entries.
#include "gameplay/ai/fight_knowledge/fight_knowledge.h"

#include "core/math/geometry.h"
#include "gameplay/pickups/pure/hex_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A null table, and a key the table lacks, are meant to come back as null, so callers test one
// pointer for both. The cast is unchecked: T must be the record type the table was made for.
template <typename T> T* ValueOf(const SortedIntMap* table, int32_t key) {
    if (table == nullptr) return nullptr;
    return static_cast<T*>(SortedIntMap::ValueAt(table, SortedIntMap::Find(table, key)));
}

float X(Vec4 v) {
    return Vec4_GetX(v);
}
float Y(Vec4 v) {
    return Vec4_GetY(v);
}
float Z(Vec4 v) {
    return Vec4_GetZ(v);
}
// Everything in the solver works on the ground plane. Height and w are zeroed here so that
// lengths, yaws and pushes can't pick up a vertical part.
Vec4 Flat(float x, float z) {
    return Vec4_Set(x, 0.0f, z, 0.0f);
}
Vec4 FlatOf(Vec4 v) {
    return Flat(X(v), Z(v));
}
float FlatLength(Vec4 v) {
    return std::sqrt(X(v) * X(v) + Z(v) * Z(v));
}
// A length of 1e-12 or less gives the zero vector instead of a division by almost nothing, so a
// push scaled from it is zero too.
Vec4 FlatUnit(Vec4 v) {
    const float l = FlatLength(v);
    return l > 1e-12f ? Flat(X(v) / l, Z(v) / l) : Vec4_Zero();
}
// The argument order sets the sign of the pushes built from it: the result points from the first
// point to the second.
Vec4 Offset(Vec4 from, Vec4 to) {
    return Flat(X(to) - X(from), Z(to) - Z(from));
}
// Signed yaw from a to b in [-pi, pi); 0 when either is zero.
float Yaw(Vec4 a, Vec4 b) {
    if (FlatLength(a) <= 0.0f || FlatLength(b) <= 0.0f) return 0.0f;
    return Vec_YawBetween(FlatOf(a), FlatOf(b));
}
// The direction's heading turned by the angle, with its length (positive toward +z).
Vec4 Rotate(Vec4 direction, float angle) {
    const float length = FlatLength(direction);
    if (length <= 0.0f) return Vec4_Zero();
    // Headings are measured from +x, so (2, 0) turned by pi/2 goes from heading 0 to pi/2 and
    // comes out as (0, 2).
    const float heading = std::atan2(Z(direction), X(direction)) + angle;
    return Flat(std::cos(heading) * length, std::sin(heading) * length);
}

int32_t CellKeyOf(Vec4 p, float cellSize) {
    return HexGrid_KeyFromPoint(p, cellSize);
}

// A cell without a record and a cell whose polygon is 0 count alike. While the cell table is still
// filling up, a cell not looked at yet is therefore treated as off the mesh.
bool HasNavigation(const SortedIntMap* cells, Vec4 p, float cellSize) {
    const FkCellRecord* c = ValueOf<FkCellRecord>(cells, CellKeyOf(p, cellSize));
    return c != nullptr && c->polygon != 0;
}

// Tests a cell's centre against one constraint. Band ends are inclusive, so with min 2 and max 4 a
// centre exactly 4 m away passes. A kind without a case passes, and so puts no limit on the zone.
bool PassesAt(const FightConstraint& c, Vec4 cell, int32_t quadrant) {
    const Vec4 position = Vec4_Load(c.position);
    const Vec4 offset = Offset(position, cell);
    switch (c.kind) {
    case 0: {
        const float d = FlatLength(offset);
        return c.min <= d && d <= c.max;
    }
    case 1: {
        const float a = Yaw(Vec4_Load(c.forward), offset);
        return c.min <= a && a <= c.max;
    }
    case 2:
        // The constraint holds no quadrant itself: the caller hands in the one the soldier already
        // holds, and -1, for none held, lets any cell through.
        return quadrant == -1 || Quadrant_Of(position, cell) == quadrant;
    default:
        return true;
    }
}

// One zone's passing cells into its list; false when its off-navigation test refuses it.
bool CollectZoneCells(const FightKnowledgeFrame* f, const FightZone& zone, const FightConstraint* constraints,
                      Vec4 reference, int32_t quadrant, FkZoneResult* result) {
    // Navigation and reachability come from the previous frame. Without one, both tables are null,
    // no cell counts as reachable and the zone ends up with an empty list.
    const FightKnowledgeFrame* p = f->previous;
    const SortedIntMap* cells = p != nullptr ? p->cells : nullptr;
    const SortedIntMap* reach = p != nullptr ? p->reach : nullptr;
    const float s = f->settings.CellSize;
    for (int32_t i = 0; i < zone.constraintCount; ++i) {
        const FightConstraint& c = constraints[i];
        // The navigation probe is for distance bands that ask for it with flag 2. Other
        // constraints are judged cell by cell further down.
        if (c.kind != 0 || (c.flags & 2) == 0) continue;
        const Vec4 at = Vec4_Load(c.position), forward = Vec4_Load(c.forward);
        // Three points along the forward are probed: the near end, the middle and the far end of
        // the band. From z = 12 facing -z with a band of 10 to 20 they lie at z = 2, -3 and -8, so
        // on a mesh that ends at z = 0 two are off and the zone is refused.
        const Vec4 middle = Vec4_Add(at, Vec4_Scale(forward, (c.min + c.max) * 0.5f));
        const bool nearOff = !HasNavigation(cells, Vec4_Add(at, Vec4_Scale(forward, c.min)), s);
        const bool farOff = !HasNavigation(cells, Vec4_Add(at, Vec4_Scale(forward, c.max)), s);
        const bool middleOff = !HasNavigation(cells, middle, s);
        const int32_t off = int32_t(nearOff) + int32_t(farOff) + int32_t(middleOff);
        if (off >= 2) return false;
        if (off == 1) {
            // With one probe off, the band gets a second chance. Two points beside its middle, min
            // metres to either side of the forward, are tried, and the zone is refused when both
            // are off as well.
            const Vec4 side = Vec4_Scale(FlatUnit(Flat(-Z(forward), X(forward))), c.min);
            if (!HasNavigation(cells, Vec4_Add(middle, side), s) &&
                !HasNavigation(cells, Vec4_Sub(middle, side), s))
                return false;
        }
    }
    float bestScore = 0.0f;
    for (int32_t i = 0; i < f->grid->count; ++i) {
        const int32_t key = SortedIntMap::KeyAt(f->grid, i);
        const FkReachRecord* r = ValueOf<FkReachRecord>(reach, key);
        // A cell without a reachability record is skipped like one marked unreachable, so a cell
        // enters the list once the previous frame has proved a way to it.
        if (r == nullptr || r->reachable == 0) continue;
        const Vec4 centre = static_cast<const FkGridRecord*>(SortedIntMap::ValueAt(f->grid, i))->centre;
        bool passes = true;
        for (int32_t k = 0; k < zone.constraintCount && passes; ++k)
            passes = PassesAt(constraints[k], centre, quadrant);
        if (!passes) continue;
        SortedIntSet::Insert(result->cells, key);
        const Vec4 d = Vec4_Sub(centre, reference);
        // The lowest score wins: the squared distance to the reference plus the squared weighted
        // height difference. With zone flag 2 a cell above the reference has that term subtracted
        // and is preferred. At weight 2, a cell 3 m across and 1 m up has d2 = 10 and h = 2, so it
        // scores 14 without the flag and 6 with it.
        const float d2 = X(d) * X(d) + Y(d) * Y(d) + Z(d) * Z(d);
        const float h = zone.heightWeightModifier * (Y(centre) - Y(reference));
        const float score = (zone.flags & 2) != 0 && h > 0.0f ? d2 - h * h : d2 + h * h;
        // The first passing cell is taken whatever its score. After that the comparison is strict,
        // so of two equal cells the earlier one in grid order stays, which keeps the choice
        // repeatable.
        if (result->best < 0 || score < bestScore) {
            result->best = key;
            bestScore = score;
        }
    }
    return true;
}

// The two marks exclude opposite groups, one the companions and the other everybody else. An entry
// carrying both applies to nobody.
bool AppliesTo(const SeparationValue& e, bool companion) {
    if (companion && e.doNotApplyToSon != 0) return false;
    if (!companion && e.onlyApplyToSon != 0) return false;
    return true;
}

// One soldier's working view during the solve. The record pointer leads into the fightPositions
// table, so pushes land directly in the output. The zones pointer is null for a soldier without
// zone results, which Contain and Pull check.
struct Solving {
    FkFightPosition* record;
    const FightKnowledgeInput* input;
    const FkZoneResults* zones;
    float mass;
    bool companion;
};

// Tells whether two soldiers are too close by one entry's measure: by their distances from the
// entry's point, by the angle between them seen from that point, or by the plain distance between
// them. The comparisons are inclusive, so a pair spaced exactly right is still in conflict and
// gets a push of zero.
bool InConflict(const SeparationValue& e, Vec4 owner, Vec4 other) {
    const Vec4 at = Vec4_Load(e.position);
    switch (e.kind) {
    case 0:
        // Half the value is the gap wanted between the two distances. With value 2, soldiers 5 m
        // and 5.5 m from the point differ by 0.5, which is within 1, so they conflict.
        return std::fabs(FlatLength(Offset(at, owner)) - FlatLength(Offset(at, other))) <= e.value * 0.5f;
    case 1:
        return std::fabs(Yaw(Offset(at, owner), Offset(at, other))) <= e.value;
    case 2:
        return FlatLength(Offset(other, owner)) <= e.value;
    default:
        return false;
    }
}

// Adds to the running sum and counts the call, even for a zero vector. The solver asks whether the
// count is zero to see if anyone was pushed, so the count stops at 255 rather than going past it.
void Push(Solving& s, Vec4 displacement) {
    s.record->displacement = Vec4_Add(s.record->displacement, FlatOf(displacement));
    if (s.record->contributions < 255) ++s.record->contributions;
}

// Applies the owner's entries to the pair; the other soldier's entries get their turn when the
// caller swaps the arguments. The entries are joined by "and": a single applicable one that is not
// in conflict leaves the pair alone, since it already holds them apart.
void Separate(Solving& owner, Solving& other, float massSum) {
    const FightKnowledgeInput& in = *owner.input;
    // Pushes gathered earlier in the pass are included, so the result depends on the order of the
    // pairs. Both points then stay fixed for the whole call, and several entries add up from the
    // same start.
    const Vec4 a = Vec4_Add(owner.record->position, owner.record->displacement);
    const Vec4 b = Vec4_Add(other.record->position, other.record->displacement);
    int32_t considered = 0;
    for (int32_t i = 0; i < in.separationCount; ++i) {
        const SeparationValue& e = in.separations[i];
        if (!AppliesTo(e, owner.companion) && !AppliesTo(e, other.companion)) continue;
        ++considered;
        if (!InConflict(e, a, b)) return;
    }
    // With no applicable entry the first loop finds nothing to object to, which must not be read
    // as a conflict.
    if (considered == 0) return;
    // Each side moves by the other's part of the mass, so the heavier one gives less ground. With
    // masses 1 and 3 and 2 m missing, the owner moves 2 * 3/4 = 1.5 m and the other 0.5 m.
    const float ownerShare = other.mass / massSum, otherShare = owner.mass / massSum;
    for (int32_t i = 0; i < in.separationCount; ++i) {
        const SeparationValue& e = in.separations[i];
        const bool toOwner = AppliesTo(e, owner.companion), toOther = AppliesTo(e, other.companion);
        if (!toOwner && !toOther) continue;
        const Vec4 at = Vec4_Load(e.position);
        Vec4 moveOwner = Vec4_Zero(), moveOther = Vec4_Zero();
        if (e.kind == 0) {
            const float dOwner = FlatLength(Offset(at, a)), dOther = FlatLength(Offset(at, b));
            // The missing part of the gap, taken along the line from the entry's point. With value
            // 2 and distances 5 and 5.5, w is 0.5: the nearer soldier goes inward and the farther
            // outward. Equal masses halve both moves, giving 4.75 and 5.75, which is the wanted
            // gap of 1. On equal distances the owner goes inward.
            float w = std::max(e.value * 0.5f - std::fabs(dOwner - dOther), 0.0f);
            if (dOwner <= dOther) w = -w;
            moveOwner = Vec4_Scale(FlatUnit(Offset(at, a)), w);
            moveOther = Vec4_Scale(FlatUnit(Offset(at, b)), -w);
        } else if (e.kind == 1) {
            const Vec4 oa = Offset(at, a), ob = Offset(at, b);
            const float alpha = Yaw(oa, ob);
            // The missing angle with the sign of the present one, so both turns widen it. With
            // value 0.5 and alpha 0.2, delta is 0.3, and the owner turns by -0.3 and the other by
            // +0.3. The mass shares then shorten the straight line between the old and new points,
            // not the angle.
            const float delta = std::copysign(e.value - std::fabs(alpha), alpha);
            moveOwner = Vec4_Sub(Rotate(oa, -delta), oa);
            moveOther = Vec4_Sub(Rotate(ob, delta), ob);
        } else if (e.kind == 2) {
            const Vec4 apart = Offset(b, a);
            const float d = FlatLength(apart);
            // Two on one spot still part: the owner toward +x.
            const Vec4 unit = d > 1e-12f ? Vec4_Scale(apart, 1.0f / d) : Flat(1.0f, 0.0f);
            // Both moves use the unit vector from the other to the owner. The second has the
            // opposite sign, so the two soldiers part along one line.
            moveOwner = Vec4_Scale(unit, e.value - d);
            moveOther = Vec4_Scale(unit, d - e.value);
        }
        // A side the entry does not apply to stays put, and its share is not handed to the side
        // that moves.
        if (toOwner) Push(owner, Vec4_Scale(moveOwner, ownerShare));
        if (toOther) Push(other, Vec4_Scale(moveOther, otherShare));
    }
}

// Pushes a soldier back into the first zone that EvaluateZones accepted; later zones in the list
// are not looked at here. It runs after the separation because the candidate must include those
// pushes. Without an accepted zone both the position and the held quadrant stay as they are.
void Contain(FightKnowledgeFrame* f, Solving& s) {
    if (s.zones == nullptr || s.zones->count <= 0) return;
    const int32_t index = s.zones->zones[0].zone;
    if (index < 0 || index >= s.input->zoneCount) return;
    const FightZone& zone = s.input->zones[index];
    FkFightPosition& r = *s.record;
    const Vec4 candidate = Vec4_Add(r.position, r.displacement);
    const uint8_t held = r.flags & kFkQuadrantMask;
    // Replaces the quadrant bits alone; the companion and waiting bits share this byte and must
    // survive.
    auto hold = [&r](uint8_t q) { r.flags = uint8_t((r.flags & ~kFkQuadrantMask) | (q & kFkQuadrantMask)); };
    if (zone.constraintCount <= 0) {
        hold(kFkQuadrantNone);
        return;
    }
    const bool toCentre = (zone.flags & 1) != 0;
    bool failed = false, anyQuadrant = false;
    for (int32_t i = 0; i < zone.constraintCount; ++i) {
        const FightConstraint& c = zone.constraints[i];
        anyQuadrant = anyQuadrant || c.kind == 2;
        Vec4 d = Vec4_Zero();
        // Each constraint is resolved from the same candidate, so the pushes add up instead of
        // following one another. The call may draw from the frame's random stream, which makes the
        // order of soldiers and constraints part of the result.
        if (ZoneConstraint_Resolve(c, candidate, held == kFkQuadrantNone ? -1 : held, f->random, &d))
            continue;
        failed = true;
        if (!toCentre) Push(s, d);
    }
    // A zone without a quadrant constraint gives up the held quadrant, so that ResolvePositions
    // can take a new one from the position record in a later frame.
    if (!anyQuadrant) hold(kFkQuadrantNone);
    if (!failed || !toCentre) return;
    // In a zone that prefers its centre, one failed constraint sends the soldier toward the middle
    // of each band, including bands it already satisfied. A band of 2 to 4 is narrowed to 2.99 to
    // 3.01 in a local copy. Passing -1 makes quadrant constraints hold, so they add no push in
    // this round.
    for (int32_t i = 0; i < zone.constraintCount; ++i) {
        FightConstraint c = zone.constraints[i];
        const float middle = (c.min + c.max) * 0.5f;
        c.min = middle - 0.01f;
        c.max = middle + 0.01f;
        Vec4 d = Vec4_Zero();
        if (!ZoneConstraint_Resolve(c, candidate, -1, f->random, &d)) Push(s, d);
    }
}

// Sends a soldier who would end on an unreachable cell to the best cell of its first zone. It must
// run after the pass has moved its sums into previousDisplacement, as that is where the candidate
// comes from. Reachability is this frame's here, while the zone lists were built from the previous
// frame's.
void Pull(FightKnowledgeFrame* f, Solving& s) {
    if (s.zones == nullptr || s.zones->count <= 0) return;
    // A best key of 0 counts as none here, though (0, 0) is a real cell.
    const int32_t best = s.zones->zones[0].best;
    if (best <= 0) return;
    const Vec4 candidate = Vec4_Add(s.record->position, s.record->previousDisplacement);
    const FkReachRecord* r = ValueOf<FkReachRecord>(f->reach, CellKeyOf(candidate, f->settings.CellSize));
    if (r != nullptr && r->reachable != 0) return;
    const FkGridRecord* g = ValueOf<FkGridRecord>(f->grid, best);
    if (g == nullptr) return;
    // Measured from the candidate, so that the position plus both displacements lands on the
    // cell's centre.
    Push(s, Offset(candidate, g->centre));
}

} // namespace

// Numbers the quarters 0 for +x +z, 1 for +x -z, 2 for -x -z and 3 for -x +z. The borders are
// shared out so that a point has exactly one answer: dx = 0 belongs to the -x side, and the origin
// itself is in quadrant 3.
int32_t Quadrant_Of(Vec4 origin, Vec4 p) {
    const float dx = X(p) - X(origin), dz = Z(p) - Z(origin);
    if (dx > 0.0f) return dz > 0.0f ? 0 : 1;
    return dz >= 0.0f ? 3 : 2;
}

// Gives the shortest move to the quadrant's border, zero on an axis that is already on the right
// side. From (-3, 2) into quadrant 0 around the origin that is (3, 0). The end lies on the border,
// so ZoneConstraint_Resolve adds a step beyond it.
Vec4 Quadrant_PushInto(Vec4 origin, Vec4 p, int32_t kind) {
    const float dx = X(origin) - X(p), dz = Z(origin) - Z(p);
    switch (kind) {
    case 0:
        return Flat(std::max(dx, 0.0f), std::max(dz, 0.0f));
    case 1:
        return Flat(std::max(dx, 0.0f), std::min(dz, 0.0f));
    case 2:
        return Flat(std::min(dx, 0.0f), std::min(dz, 0.0f));
    case 3:
        return Flat(std::min(dx, 0.0f), std::max(dz, 0.0f));
    default:
        return Vec4_Zero();
    }
}

// Turns a radius into the number of hexagonal cells a zone must offer, growing smoothly between
// full rings and capped at the size of the grid.
int32_t ZoneConstraint_RequiredCells(float radius, float cellSize, int32_t gridCells) {
    double q = cellSize > 0.0f ? double(radius) / double(cellSize) : 0.0;
    if (!(q >= 0.0)) q = 0.0;                     // negative or NaN: one cell
    if (q > 1.0e6) return std::max(gridCells, 0); // no grid holds that many
    const double sFloor = std::floor(q);
    const double m = std::max(sFloor, 1.0);
    // u and w are the cell counts of two neighbouring full hexagons in the series 1, 7, 19, 37,
    // and y blends between them. A radius of 2.5 cells gives u = 7, w = 19 and y = 0.5, so 13
    // cells; 1.5 gives 4. Fractions are cut off.
    const double u = sFloor < 2.0 ? 1.0 : 3.0 * sFloor * (sFloor - 1.0) + 1.0;
    const double w = 3.0 * m * (m + 1.0) + 1.0;
    const double y = std::clamp(q - m, 0.0, 1.0);
    const double need = std::trunc((1.0 - y) * u + y * w);
    return int32_t(std::min(need, double(std::max(gridCells, 0))));
}

// True means the point satisfies the constraint and the displacement is zero. False comes with the
// move that would satisfy it, measured from the point. The displacement pointer is written first
// and so must not be null.
bool ZoneConstraint_Resolve(const FightConstraint& c, Vec4 p, int32_t quadrant, RanmarState* random,
                            Vec4* displacement) {
    *displacement = Vec4_Zero();
    const Vec4 position = Vec4_Load(c.position);
    const Vec4 offset = Offset(position, p);
    const float dist = FlatLength(offset);
    switch (c.kind) {
    case 0: {
        if (c.min <= dist && dist <= c.max) return true;
        // A point exactly on the constraint's position has no direction to leave in: it fails with
        // a zero displacement.
        if (dist > 0.0f) {
            // The signed change in distance. In a band of 2 to 4 a point at 6 moves by -2 to the
            // near edge; with flag 1 a point at 1 moves by +2 to the middle.
            const float r =
                (c.flags & 1) != 0 ? (c.min + c.max) * 0.5f - dist : std::clamp(dist, c.min, c.max) - dist;
            *displacement = Vec4_Scale(offset, r / dist);
        }
        return false;
    }
    case 1: {
        const Vec4 forward = Vec4_Load(c.forward);
        // The angle is 0 when the point lies on the constraint's position or the forward is zero,
        // so such a point passes a band that contains 0.
        const float phi = Yaw(forward, offset);
        if (c.min <= phi && phi <= c.max) return true;
        float theta;
        if ((c.flags & 1) == 0) {
            // The bounds are put in order first, because std::clamp requires the low one not to
            // exceed the high one.
            theta = std::clamp(phi, std::min(c.min, c.max), std::max(c.min, c.max));
        } else {
            // With flag 1 the target angle is drawn from the inner part of the band. For -0.6 to
            // 0.6 the quarter band ends at 0.15, so an angle of 1.0 gives t = 0.15, and a draw of
            // 0.5 puts theta at 0.125, between 0.1 and t. Without a random stream the draw is a
            // fixed 0.5.
            const float lo = c.min * 0.25f, hi = c.max * 0.25f;
            const float t = std::clamp(phi, std::min(lo, hi), std::max(lo, hi));
            const float u = random != nullptr ? Ranmar::Next(random) : 0.5f;
            theta = t > 0.0f ? 0.1f + (t - 0.1f) * u : t + (-0.1f - t) * u;
        }
        *displacement = Vec4_Sub(Vec4_Scale(Rotate(forward, theta), dist), offset);
        return false;
    }
    case 2: {
        if (quadrant == -1 || Quadrant_Of(position, p) == quadrant) return true;
        // The push stops on the border, where Quadrant_Of may still name a neighbour, so one more
        // metre is added in the same direction: (3, 0) becomes (4, 0).
        const Vec4 t = Quadrant_PushInto(position, p, quadrant);
        *displacement = Vec4_Add(t, FlatUnit(t));
        return false;
    }
    default:
        return true;
    }
}

// Lists for each soldier the zones that can be used this frame, with their cells and best cell.
// Contain and Pull read the results, so this has to run before ResolvePositions. Running out of
// room ends the stage early, and count then covers the zones finished so far.
void FightKnowledge_EvaluateZones(FightKnowledgeFrame* f) {
    if (f->inputs == nullptr || f->grid == nullptr) return;
    f->zoneResults = FightKnowledge_NewMap(f, sizeof(FkZoneResults), f->inputs->count);
    if (f->zoneResults == nullptr) return;
    const SortedIntMap* previous = f->previous != nullptr ? f->previous->fightPositions : nullptr;
    const float s = f->settings.CellSize;
    const int32_t cells = f->grid->count;
    for (int32_t i = 0; i < f->inputs->count; ++i) {
        const int32_t key = SortedIntMap::KeyAt(f->inputs, i);
        const FkPositionRecord* position = ValueOf<FkPositionRecord>(f->positions, key);
        if (position == nullptr) continue;
        const auto* input = static_cast<const FightKnowledgeInput*>(SortedIntMap::ValueAt(f->inputs, i));
        Vec4 reference = position->position;
        int32_t quadrant = -1;
        // Cells are scored from the soldier's previous fight position where there is one, so the
        // best cell stays close to where it was already sent, not to where it stands.
        if (const FkFightPosition* old = ValueOf<FkFightPosition>(previous, key)) {
            reference = old->position;
            const int32_t held = old->flags & kFkQuadrantMask;
            quadrant = held == kFkQuadrantNone ? -1 : held;
        }
        auto* results = static_cast<FkZoneResults*>(SortedIntMap::Insert(f->zoneResults, key));
        std::memset(results, 0, sizeof *results);
        for (int32_t z = 0; z < input->zoneCount; ++z) {
            // The slot follows the number of accepted zones, not z, so accepted zones are packed
            // at the front. A refused zone has its slot cleared and used again by the next one.
            // The zone field keeps the index into the input.
            FkZoneResult& slot = results->zones[results->count];
            // Sized for the whole grid, because a zone may let every cell pass.
            slot.cells = FightKnowledge_NewSet(f, cells);
            if (slot.cells == nullptr) return;
            slot.best = -1;
            slot.zone = z;
            const FightZone& zone = input->zones[z];
            FightConstraint constraints[kFightConstraints];
            for (int32_t k = 0; k < zone.constraintCount; ++k) {
                // Works on a copy moved to the centre of its cell, so distances are measured from
                // centre to centre. The height is kept, and the input stays untouched for Contain.
                constraints[k] = zone.constraints[k];
                Vec4 centre;
                HexCell cell;
                HexGrid_CellFromPoint(&cell, Vec4_Load(constraints[k].position), s);
                HexGrid_CellCentre(&centre, cell, s, constraints[k].position[1]);
                constraints[k].position[0] = X(centre), constraints[k].position[2] = Z(centre);
            }
            const bool ok = CollectZoneCells(f, zone, constraints, reference, quadrant, &slot);
            if (!ok) slot.best = -1;
            if (ok &&
                slot.cells->count >= ZoneConstraint_RequiredCells(zone.minimumAvailableRadius, s, cells))
                ++results->count;
            else
                slot = FkZoneResult{nullptr, -1, 0};
        }
    }
}

// Starts each soldier from its previous fight position, runs the solver passes on the plane, then
// sets the height. A soldier without an input or with its position inhibited gets no record, so it
// neither moves nor pushes others.
void FightKnowledge_ResolvePositions(FightKnowledgeFrame* f) {
    if (f->positions == nullptr || f->inputs == nullptr) return;
    const int32_t n = f->positions->count;
    f->fightPositions = FightKnowledge_NewMap(f, sizeof(FkFightPosition), n);
    if (f->fightPositions == nullptr) return;
    const SortedIntMap* previous = f->previous != nullptr ? f->previous->fightPositions : nullptr;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t key = SortedIntMap::KeyAt(f->positions, i);
        const auto* input = ValueOf<const FightKnowledgeInput>(f->inputs, key);
        if (input == nullptr || (input->flags & kFkInhibitPosition) != 0) continue;
        const auto* now = static_cast<const FkPositionRecord*>(SortedIntMap::ValueAt(f->positions, i));
        auto* r = static_cast<FkFightPosition*>(SortedIntMap::Insert(f->fightPositions, key));
        std::memset(r, 0, sizeof *r);
        const uint8_t notWaiting = now->flags & kFkNotWaiting;
        if (const FkFightPosition* old = ValueOf<FkFightPosition>(previous, key)) {
            r->position = old->position;
            uint8_t quadrant = old->flags & kFkQuadrantMask;
            const uint8_t wasNotWaiting = old->flags & kFkNotWaiting;
            // A new quadrant is taken when none is held and the waiting state is unchanged, or
            // when the soldier has just begun to wait. Otherwise the old one stays, which keeps a
            // soldier from changing sides between frames.
            if ((quadrant == kFkQuadrantNone && wasNotWaiting == notWaiting) ||
                (wasNotWaiting != 0 && notWaiting == 0))
                quadrant = now->flags & kFkQuadrantMask;
            r->flags = uint8_t(quadrant | (old->flags & kFkCompanion) | notWaiting);
            // A reseed moves the start back to the soldier's own position but leaves the flags
            // worked out above.
            if ((now->flags & kFkReseed) != 0) r->position = Vec4_WithW(now->position, 0.0f);
        } else {
            r->position = Vec4_WithW(now->position, 0.0f);
            r->flags = uint8_t(now->flags & (kFkQuadrantMask | kFkCompanion | kFkNotWaiting));
        }
    }
    const int32_t m = f->fightPositions->count;
    if (m == 0) return;
    // The scratch array is taken after this mark and given back at the end. Anything that must
    // outlive the function has to be allocated before it, as fightPositions is.
    FrameStackBookmark mark = FrameStackBookmark_Take(&f->stack);
    auto* solving = static_cast<Solving*>(FightKnowledge_Alloc(f, sizeof(Solving) * size_t(m), 16));
    if (solving == nullptr) return;
    for (int32_t i = 0; i < m; ++i) {
        const int32_t key = SortedIntMap::KeyAt(f->fightPositions, i);
        Solving& s = solving[i];
        s.record = static_cast<FkFightPosition*>(SortedIntMap::ValueAt(f->fightPositions, i));
        s.input = ValueOf<const FightKnowledgeInput>(f->inputs, key);
        s.zones = ValueOf<const FkZoneResults>(f->zoneResults, key);
        // Any mass below 1 counts as 1, and so does an infinite or NaN one. The sum of two masses
        // is then at least 2, and dividing by it is sound.
        s.mass = std::max(s.input->mass, 1.0f);
        if (!std::isfinite(s.mass)) s.mass = 1.0f;
        s.companion = (s.record->flags & kFkCompanion) != 0;
    }
    // The order within a pass matters: separation, containment on top of it, the sums set aside,
    // the pull judged on them, then both parts added to the position at once.
    for (int32_t pass = 0; pass < f->settings.SolverIterations; ++pass) {
        f->solverPasses = pass + 1;
        for (int32_t i = 0; i < m; ++i) {
            solving[i].record->displacement = Vec4_Zero();
            solving[i].record->contributions = 0;
        }
        // Both directions are needed, since a call applies the entries of its first argument
        // alone.
        for (int32_t i = 0; i < m; ++i)
            for (int32_t j = i + 1; j < m; ++j) {
                const float sum = solving[i].mass + solving[j].mass;
                Separate(solving[i], solving[j], sum);
                Separate(solving[j], solving[i], sum);
            }
        for (int32_t i = 0; i < m; ++i) Contain(f, solving[i]);
        for (int32_t i = 0; i < m; ++i) {
            solving[i].record->previousDisplacement = solving[i].record->displacement;
            solving[i].record->displacement = Vec4_Zero();
        }
        for (int32_t i = 0; i < m; ++i) Pull(f, solving[i]);
        bool moved = false;
        for (int32_t i = 0; i < m; ++i) {
            FkFightPosition& r = *solving[i].record;
            // Counts pushes, not their length. A pair at exactly its spacing keeps receiving zero
            // pushes, so the loop runs to its limit; it stops early in a pass where nobody was
            // pushed.
            if (r.contributions == 0) continue;
            moved = true;
            r.position =
                Vec4_WithW(Vec4_Add(r.position, Vec4_Add(r.displacement, r.previousDisplacement)), 0.0f);
        }
        if (!moved) break;
    }
    for (int32_t i = 0; i < m; ++i) {
        FkFightPosition& r = *solving[i].record;
        const int32_t key = SortedIntMap::KeyAt(f->fightPositions, i);
        // The passes ignore height, so it is set once at the end: from the cell under the final
        // position if that has navigation, otherwise from the soldier's own position.
        const FkCellRecord* c = ValueOf<FkCellRecord>(f->cells, CellKeyOf(r.position, f->settings.CellSize));
        const FkPositionRecord* now = ValueOf<FkPositionRecord>(f->positions, key);
        const float y = c != nullptr && c->polygon != 0 ? Y(c->position) : Y(now->position);
        r.position = Vec4_Set(X(r.position), y, Z(r.position), 0.0f);
    }
    FrameStackBookmark_Restore(&mark);
}

void FightKnowledge_CheckLineOfSight(FightKnowledgeFrame* f) {
    if (f->flags == nullptr) return;
    f->sight = FightKnowledge_NewMap(f, sizeof(FkSightRecord), f->flags->count);
    if (f->sight == nullptr) return;
    const SortedIntMap* previous = f->previous != nullptr ? f->previous->sight : nullptr;
    // Every soldier with flags, so that one without a fight position of its own still learns
    // whether it sees its target.
    for (int32_t i = 0; i < f->flags->count; ++i) {
        const int32_t key = SortedIntMap::KeyAt(f->flags, i);
        const auto* flags = static_cast<const uint8_t*>(SortedIntMap::ValueAt(f->flags, i));
        const FkSightQueryRecord* q = ValueOf<const FkSightQueryRecord>(f->sightQueries, key);
        auto* r = static_cast<FkSightRecord*>(SortedIntMap::Insert(f->sight, key));
        std::memset(r, 0, sizeof *r);
        // The timer continues from the previous frame. A soldier without a ray query this frame
        // keeps that value, with its line marked as not clear.
        if (const FkSightRecord* old = ValueOf<const FkSightRecord>(previous, key))
            r->obstructionTime = old->obstructionTime;
        if (q == nullptr) continue;
        // A soldier without a target looks at the focus instead.
        const Vec4 to = q->targetId != 0 ? q->targetHead : f->focusPosition;
        uint64_t hit = 0;
        // Without a ray function nothing blocks, so the line counts as clear.
        const bool blocked = f->castRay != nullptr && f->castRay(q->head, to, q->ignore, &hit);
        // A ray stopped by the target itself has reached it and counts as clear.
        r->clear = !blocked || (q->targetId != 0 && hit == q->targetId) ? 1 : 0;
        // The timer grows while the line is blocked and the second flag byte is zero; otherwise it
        // falls back to 0. Three blocked frames of 0.25 s give 0.75.
        if (r->clear == 0 && flags[1] == 0)
            r->obstructionTime += f->dt;
        else
            r->obstructionTime = 0.0f;
    }
}

// Makes an entry for each soldier with a position record. A missing stage leaves its fields at
// zero, so a soldier without a fight position reads as the zero vector, and one without a sight
// record has notObstructedTooLong at 0.
void FightKnowledge_Publish(FightKnowledgeFrame* f) {
    if (f->positions == nullptr) return;
    f->entries = FightKnowledge_NewMap(f, sizeof(FightKnowledgeEntry), f->positions->count);
    if (f->entries == nullptr) return;
    for (int32_t i = 0; i < f->positions->count; ++i) {
        const int32_t key = SortedIntMap::KeyAt(f->positions, i);
        auto* e = static_cast<FightKnowledgeEntry*>(SortedIntMap::Insert(f->entries, key));
        std::memset(e, 0, sizeof *e);
        if (const FkFightPosition* p = ValueOf<const FkFightPosition>(f->fightPositions, key))
            e->SeparatedPosition = p->position;
        if (const FkSightRecord* s = ValueOf<const FkSightRecord>(f->sight, key)) {
            e->obstructionTime = s->obstructionTime;
            e->clearLineOfSight = s->clear;
            // Strictly below the threshold: with tuning[0] at 1, a timer of 0.75 gives 1 and a
            // timer of exactly 1 gives 0.
            e->notObstructedTooLong = s->obstructionTime < f->tuning[0] ? 1 : 0;
        }
    }
}
