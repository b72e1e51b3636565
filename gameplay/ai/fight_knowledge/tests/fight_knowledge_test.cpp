// Fight knowledge over the navigation fixtures' ground (a 50 x 50 m plane at y = 0 with a hole at
// [10, 14] x [10, 14]): the focus stands near the mesh's lower edge so that the grid holds cells
// on and off the mesh.
#include "gameplay/ai/fight_knowledge/fight_knowledge.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/tests/job_test_support.h"
#include "gameplay/pickups/pure/hex_grid.h"
#include "nav/tests/wyp_nav_world_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The tests below repeat these numbers as plain 36 and 12, and their bands count on 12 m of mesh
// toward z = 0. Moving the focus means changing them too.
const Vec4 kFocus = Vec4_Set(36.0f, 0.0f, 12.0f, 1.0f);
int g_fakeFocus = 0; // a non-null fight book stands for the focus's

// Records where rays were aimed and supplies their answer, so a test can choose between a free
// line, an obstacle and a hit on the target.
struct RayLog {
    std::vector<Vec4> to;
    bool blocked = false;
    uint64_t hitId = 0;
};
// The ray callback takes no user pointer, so the log is reached through this global. It points at
// a local of the running test and must go back to null before that local dies. The log has no
// lock, so it suits tests that start no scheduler.
RayLog* g_rays = nullptr;
bool LoggedRay(Vec4, Vec4 to, const void*, uint64_t* hit) {
    // Without a log the line is free, which is what tests that don't care about sight get.
    if (g_rays == nullptr) return false;
    g_rays->to.push_back(to);
    *hit = g_rays->hitId;
    return g_rays->blocked;
}

// The default forward points along -z, from the focus toward the mesh's edge. It matters when
// flags contain 2, which asks for the navigation probe along it.
FightConstraint Distance(Vec4 at, float mn, float mx, Vec4 forward = Vec4_Set(0, 0, -1, 0),
                         uint8_t flags = 0) {
    FightConstraint c{};
    c.kind = 0;
    Vec4_Store(at, c.position);
    Vec4_Store(forward, c.forward);
    c.min = mn;
    c.max = mx;
    c.flags = flags;
    return c;
}

// Builds an input with at most one zone holding the listed constraints. The list length is not
// checked against the array, so it must fit. An empty list leaves the soldier without a zone, so
// nothing contains it.
FightKnowledgeInput Input(std::initializer_list<FightConstraint> zone = {}, float radius = 0.0f) {
    FightKnowledgeInput in;
    // Everything not set below must be zero: the counts, the flags and the unused array slots.
    std::memset(&in, 0, sizeof in);
    in.flags = kFkGeneratePosition;
    in.mass = 1.0f;
    if (zone.size() != 0) {
        FightZone& z = in.zones[in.zoneCount++];
        for (const FightConstraint& c : zone) z.constraints[z.constraintCount++] = c;
        z.minimumAvailableRadius = radius;
        z.heightWeightModifier = 2.0f;
    }
    return in;
}

// The soldier keeps a pointer to the input, so the input must outlive the kicks that use it. The
// target id stays 0, which aims the sight ray at the focus.
FightKnowledgeSoldier Soldier(uint64_t id, const FightKnowledgeInput* input, Vec4 at) {
    FightKnowledgeSoldier s{};
    s.id = id;
    s.input = input;
    s.position = at;
    s.head = Vec4_Add(at, Vec4_Set(0, 1.7f, 0, 0));
    s.notWaiting = 1;
    return s;
}

class FightKnowledgeTest : public navtest::NavWorldTest {
protected:
    void SetUp() override {
        NavWorldTest::SetUp();
        wypGraphClient* ground = Graph("NAV_Ground", testsupport::NavFixtures().ground.record);
        ASSERT_NE(ground, nullptr);
        {
            // The activation has to have taken effect by the tile count check below, as the tests
            // look up real ground under the grid.
            svrImmediateScope immediate;
            ground->Activate();
        }
        ASSERT_GT(wypNavWorld::Get().staticMesh.TileCount(), 0);
        holder = std::make_unique<FightKnowledge>();
    }
    void TearDown() override {
        // Two tests install their own nearest-point function, and it is not part of the holder.
        // Clearing it here keeps it from reaching the next test.
        FightKnowledge_SetNearestPoint(nullptr);
        holder.reset();
        NavWorldTest::TearDown();
    }
    // The kick refers to the vector's storage, so the vector must stay alive and unchanged until
    // the wait. Each call uses up a frame number, even if the kick is then refused.
    FightKnowledgeKick Kick(const std::vector<FightKnowledgeSoldier>& soldiers, Vec4 focus = kFocus) {
        FightKnowledgeKick k{};
        k.fightSystem = &g_fakeFocus;
        // The obstruction threshold is 1 s and a frame lasts 0.25 s, so the fourth blocked frame
        // in a row reaches it.
        k.tuning[0] = 1.0f;
        k.focusPosition = focus;
        k.dt = 0.25f;
        k.frameNumber = ++frame;
        k.soldiers = soldiers.data();
        k.soldierCount = int32_t(soldiers.size());
        k.castRay = &LoggedRay;
        return k;
    }
    /// Kicks and swaps `frames` frames; the last completed frame.
    const FightKnowledgeFrame* Run(const std::vector<FightKnowledgeSoldier>& soldiers, int frames = 1,
                                   Vec4 focus = kFocus) {
        // The wait follows each kick at once, so the frame is complete before the next one starts
        // and can serve as its previous frame.
        for (int i = 0; i < frames; ++i) {
            EXPECT_TRUE(FightKnowledge_Kick(holder.get(), Kick(soldiers, focus)));
            FightKnowledge_WaitAndSwap(holder.get());
        }
        return FightKnowledge_GetCurrentIfValid(holder.get());
    }
    // Counts records with a polygon. The cell table also holds records for cells that were looked
    // up and found off the mesh, so its size alone would say too much.
    static int32_t NavigatedCells(const FightKnowledgeFrame* f) {
        int32_t n = 0;
        for (int32_t i = 0; f->cells != nullptr && i < f->cells->count; ++i)
            if (static_cast<const FkCellRecord*>(SortedIntMap::ValueAt(f->cells, i))->polygon != 0) ++n;
        return n;
    }

    navtest::ThreadFrameMemory threadMemory;
    std::unique_ptr<FightKnowledge> holder;
    // Keeps rising when a test replaces its holder; the worker test sets it back to 0 to repeat a
    // run exactly.
    uint32_t frame = 0;
};

TEST(FightKnowledgeKeys, SoldierAndCellKeysAndCounts) {
    EXPECT_EQ(FightKnowledge_SoldierKey(0), 0);
    // Id 1 shows the multiplier itself. The mask clears the top bit, so the key can't be negative.
    EXPECT_EQ(FightKnowledge_SoldierKey(1), int32_t(0x9E3779B1u & 0x7FFFFFFFu));
    // The key mixes both halves the same way: swapped halves collide.
    EXPECT_EQ(FightKnowledge_SoldierKey(0x0000000500000007ull),
              FightKnowledge_SoldierKey(0x0000000700000005ull));
    // A key packs the low byte of each coordinate: -1 gives 0xFF, and 257 wraps to 1. Cells 256
    // apart therefore share a key, which the jump test further down relies on.
    EXPECT_EQ(FightKnowledge_CellKey(-1, 2), 0xFF02);
    EXPECT_EQ(FightKnowledge_CellKey(257, 1), 0x0101);
    // Sixteen rings counting the centre as the first give 3 * 16 * 15 + 1 = 721 cells, the full
    // grid in the tests below.
    EXPECT_EQ(FightKnowledge_CellCount(16), 721);
    EXPECT_EQ(FightKnowledge_CellCount(1), 1);
    EXPECT_EQ(FightKnowledge_CellCount(0), 0);
    const Vec4 o = Vec4_Zero();
    EXPECT_EQ(Quadrant_Of(o, Vec4_Set(1, 0, 1, 0)), 0);
    // These three points lie on borders. A z difference of 0 belongs to quadrant 1 on the +x side
    // and to quadrant 3 on the other, and an x difference of 0 counts as the -x side.
    EXPECT_EQ(Quadrant_Of(o, Vec4_Set(1, 0, 0, 0)), 1);
    EXPECT_EQ(Quadrant_Of(o, Vec4_Set(0, 0, 0, 0)), 3);
    EXPECT_EQ(Quadrant_Of(o, Vec4_Set(0, 0, -1, 0)), 2);
}

TEST(FightKnowledgeInputs, PreparedRecordsSitOnCellCentresAndStaySane) {
    // The first constraint checks the ordinary path: the point moves to the centre of its cell,
    // and the forward (3, 4, 0) loses its vertical part and is scaled to (1, 0, 0). The second
    // holds values that can't be used as they are.
    FightKnowledgeInput in =
        Input({Distance(Vec4_Set(0.9f, 2.0f, 0.9f, 1), 1, 2, Vec4_Set(3, 4, 0, 0)),
               Distance(Vec4_Set(NAN, 0, 0, 1), -INFINITY, 1e30f, Vec4_Set(0, 1, 0, 0))});
    // Counts out of range are brought back to the nearest valid one, so 9 zones become 4 and -3
    // separations become 0.
    in.zoneCount = 9; // past the array
    in.zones[0].constraintCount = 2;
    in.zones[0].minimumAvailableRadius = NAN;
    // An infinite mass would make the mass shares meaningless, so it is replaced by 1.
    in.mass = INFINITY;
    in.separationCount = -3;
    FightKnowledgeInput out;
    FightKnowledge_PrepareInput(&out, in, 1.0f);
    EXPECT_EQ(out.zoneCount, 4);
    EXPECT_EQ(out.separationCount, 0);
    EXPECT_EQ(out.mass, 1.0f);
    EXPECT_EQ(out.zones[0].minimumAvailableRadius, 0.0f);
    const FightConstraint& a = out.zones[0].constraints[0];
    EXPECT_FLOAT_EQ(a.position[0], 0.5f);
    EXPECT_FLOAT_EQ(a.position[1], 2.0f) << "the height stays";
    EXPECT_FLOAT_EQ(a.position[2], 0.5f);
    EXPECT_FLOAT_EQ(a.forward[0], 1.0f);
    EXPECT_EQ(a.forward[1], 0.0f);
    const FightConstraint& b = out.zones[0].constraints[1];
    EXPECT_FLOAT_EQ(b.position[0], 0.5f) << "a point that is not a number is the origin's cell";
    // Infinite or huge band ends are cut to the range 0 to 1.0e6, which keeps later arithmetic on
    // them finite.
    EXPECT_EQ(b.min, 0.0f);
    EXPECT_EQ(b.max, 1.0e6f);
    EXPECT_EQ(b.forward[0], 0.0f) << "a vertical forward flattens to nothing and stays so";
    EXPECT_EQ(b.forward[2], 0.0f);
}

TEST(FightKnowledgeZones, RequiredCellsByRadius) {
    // The whole radii 1 and 2 give the full hexagons of 1 and 7 cells. The halves lie midway
    // between neighbours: 1.5 between 1 and 7 is 4, and 2.5 between 7 and 19 is 13. Negative and
    // NaN radii need one cell, and huge ones are capped at the 721 of the grid.
    struct Row {
        float radius;
        int32_t cells;
    } rows[] = {{0.0f, 1},  {1.0f, 1}, {1.5f, 4},    {2.0f, 7},      {2.5f, 13},
                {-3.0f, 1}, {NAN, 1},  {1e30f, 721}, {INFINITY, 721}};
    for (const Row& r : rows)
        EXPECT_EQ(ZoneConstraint_RequiredCells(r.radius, 1.0f, 721), r.cells) << r.radius;
}

TEST(FightKnowledgeZones, ResolvePushesTowardTheBand) {
    const FightConstraint d = Distance(Vec4_Zero(), 2.0f, 4.0f);
    Vec4 push;
    EXPECT_TRUE(ZoneConstraint_Resolve(d, Vec4_Set(3, 0, 0, 0), -1, nullptr, &push));
    // At 6 m the point is beyond the band of 2 to 4, and the near edge is 2 m back.
    EXPECT_FALSE(ZoneConstraint_Resolve(d, Vec4_Set(6, 0, 0, 0), -1, nullptr, &push));
    EXPECT_NEAR(Vec4_GetX(push), -2.0f, 1e-5f);
    FightConstraint centre = d;
    // Flag 1 aims at the middle, so a point at 1 m moves to 3 m rather than to the edge at 2.
    centre.flags = 1;
    EXPECT_FALSE(ZoneConstraint_Resolve(centre, Vec4_Set(1, 0, 0, 0), -1, nullptr, &push));
    EXPECT_NEAR(Vec4_GetX(push), 2.0f, 1e-5f) << "to the band's middle";
    // A quadrant push ends one metre past the boundary.
    FightConstraint q{};
    q.kind = 2;
    EXPECT_TRUE(ZoneConstraint_Resolve(q, Vec4_Set(-3, 0, -2, 0), -1, nullptr, &push)) << "no quadrant held";
    // From (-3, 2) into quadrant 0, x has 3 m to go to the border plus the extra metre, while z is
    // already on the right side and stays.
    EXPECT_FALSE(ZoneConstraint_Resolve(q, Vec4_Set(-3, 0, 2, 0), 0, nullptr, &push));
    EXPECT_NEAR(Vec4_GetX(push), 4.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(push), 0.0f, 1e-5f);
    // An angle band in front: a point behind turns onto its nearer edge at its own distance.
    FightConstraint a{};
    a.kind = 1;
    Vec4_Store(Vec4_Set(1, 0, 0, 0), a.forward);
    a.min = -0.5f;
    a.max = 0.5f;
    // The point lies pi/2 from the forward toward +z. It is turned to the edge at 0.5, and the
    // checks below add the push and expect its distance of 2 to be unchanged.
    EXPECT_FALSE(ZoneConstraint_Resolve(a, Vec4_Set(0, 0, 2, 0), -1, nullptr, &push));
    const Vec4 to = Vec4_Add(Vec4_Set(0, 0, 2, 0), push);
    EXPECT_NEAR(std::atan2(Vec4_GetZ(to), Vec4_GetX(to)), 0.5f, 1e-4f);
    EXPECT_NEAR(std::hypot(Vec4_GetX(to), Vec4_GetZ(to)), 2.0f, 1e-4f);
}

// The long way through: an empty first frame, the navigation filling up cell by cell, and then the
// zone taking hold of the soldier's position.
TEST_F(FightKnowledgeTest, TheFirstFrameUsesOwnPositionsAndNavigationFillsTenCellsAFrame) {
    const FightKnowledgeInput zoned = Input({Distance(kFocus, 2.0f, 4.0f)});
    const Vec4 at = Vec4_Set(40.0f, 0.0f, 18.0f, 1.0f);
    const std::vector<FightKnowledgeSoldier> soldiers = {Soldier(0x1234, &zoned, at)};
    EXPECT_EQ(FightKnowledge_Find(holder.get(), 0x1234), nullptr) << "nothing completed yet";

    const FightKnowledgeFrame* f = Run(soldiers);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->grid->count, 721);
    EXPECT_EQ(f->cells->count, 0) << "no cell has navigation data on the first frame";
    // Zones are built from the previous frame's reachability, and the first frame has none, so no
    // zone is accepted and the soldier stays at its own position.
    EXPECT_EQ(static_cast<const FkZoneResults*>(SortedIntMap::ValueAt(f->zoneResults, 0))->count, 0);
    const FightKnowledgeEntry* e = FightKnowledge_Find(holder.get(), 0x1234);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(Vec4_GetX(e->SeparatedPosition), 40.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(e->SeparatedPosition), 18.0f);

    // Frame k has seen k - 1 refreshes of ten cells: frame 2 holds 10, frame 73 holds 720, and
    // frame 74 is the first with all 721.
    for (int k = 2; k <= 74; ++k) {
        f = Run(soldiers);
        ASSERT_EQ(f->cells->count, std::min(10 * (k - 1), 721)) << "frame " << k;
        int32_t pending = 0;
        for (int32_t i = 0; i < f->refreshState->count; ++i)
            pending += static_cast<const FkRefreshState*>(SortedIntMap::ValueAt(f->refreshState, i))->pending;
        ASSERT_EQ(pending, std::max(721 - 10 * (k - 1), 0)) << "ten pending cells leave each frame";
    }
    // The focus cell counts as reachable; cells past the mesh's edge (z < 0) have no navigation.
    const int32_t focusKey = HexGrid_KeyFromPoint(kFocus, 1.0f);
    const auto* r = static_cast<const FkReachRecord*>(
        SortedIntMap::ValueAt(f->reach, SortedIntMap::Find(f->reach, focusKey)));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->reachable, 1);
    const int32_t navigated = NavigatedCells(f);
    // Both limits are needed: the grid must hold plenty of cells on the mesh and also some off it,
    // or the test would say nothing about one of the two cases.
    EXPECT_GT(navigated, 300);
    EXPECT_LT(navigated, 721);
    EXPECT_EQ(f->reach->count, navigated) << "a reachability record for every cell with navigation";

    // With navigation the zone holds and the fight position comes into its band.
    f = Run(soldiers, 2);
    const auto* zr = static_cast<const FkZoneResults*>(SortedIntMap::ValueAt(f->zoneResults, 0));
    ASSERT_EQ(zr->count, 1);
    EXPECT_GE(zr->zones[0].best, 0);
    e = FightKnowledge_Find(holder.get(), 0x1234);
    // The soldier stands about 7.2 m from the focus, so ending between 2 and 4 m shows that the
    // zone moved it. The small margin allows for rounding.
    const float d =
        std::hypot(Vec4_GetX(e->SeparatedPosition) - 36.0f, Vec4_GetZ(e->SeparatedPosition) - 12.0f);
    EXPECT_GE(d, 2.0f - 1e-3f);
    EXPECT_LE(d, 4.0f + 1e-3f);
}

TEST_F(FightKnowledgeTest, AReaderBetweenKickAndWaitSeesTheLastCompletedFrame) {
    const FightKnowledgeInput in = Input();
    std::vector<FightKnowledgeSoldier> soldiers = {Soldier(7, &in, Vec4_Set(40, 0, 18, 1))};
    Run(soldiers);
    const FightKnowledgeFrame* before = FightKnowledge_GetCurrentIfValid(holder.get());
    // The own position moves from 40 to 44, so the two values tell which frame a reader sees: 40
    // until the swap and 44 after it.
    soldiers[0].position = Vec4_Set(44, 0, 20, 1);
    ASSERT_TRUE(FightKnowledge_Kick(holder.get(), Kick(soldiers)));
    EXPECT_EQ(FightKnowledge_GetCurrentIfValid(holder.get()), before);
    EXPECT_FLOAT_EQ(Vec4_GetX(FightKnowledge_Find(holder.get(), 7)->SeparatedPosition), 40.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(FightKnowledge_GetSoldierPosition(holder.get(), 7)), 40.0f);
    FightKnowledge_WaitAndSwap(holder.get());
    EXPECT_NE(FightKnowledge_GetCurrentIfValid(holder.get()), before);
    EXPECT_FLOAT_EQ(Vec4_GetX(FightKnowledge_Find(holder.get(), 7)->SeparatedPosition), 40.0f)
        << "the fight position carries over from the previous frame";
    // The two readings now differ on purpose. The own position follows the soldier at once, while
    // the fight position starts from the last one and has nothing pushing it.
    EXPECT_FLOAT_EQ(Vec4_GetX(FightKnowledge_GetSoldierPosition(holder.get(), 7)), 44.0f);
    // A second wait without a kick changes nothing; an unknown soldier has no entry.
    const FightKnowledgeFrame* now = FightKnowledge_GetCurrentIfValid(holder.get());
    FightKnowledge_WaitAndSwap(holder.get());
    EXPECT_EQ(FightKnowledge_GetCurrentIfValid(holder.get()), now);
    EXPECT_EQ(FightKnowledge_Find(holder.get(), 8), nullptr);
    Vec4 none = FightKnowledge_GetSoldierPosition(holder.get(), 8);
    // An unknown soldier still gets a proper point with w = 1, unlike Find, which answers null.
    EXPECT_EQ(Vec4_GetW(none), 1.0f);
    // No focus: nothing kicked.
    FightKnowledgeKick k = Kick(soldiers);
    k.fightSystem = nullptr;
    EXPECT_FALSE(FightKnowledge_Kick(holder.get(), k));
}

// Three soldiers cover the cases: the first has no position and no target, the second has a
// target, and the third does not take part at all.
TEST_F(FightKnowledgeTest, InhibitedSoldiersGetSightButNoPositionAndAimlessRaysGoToTheFocus) {
    FightKnowledgeInput inhibited = Input();
    inhibited.flags |= kFkInhibitPosition;
    const FightKnowledgeInput plain = Input();
    FightKnowledgeInput absent = Input();
    absent.flags = 0; // GeneratePosition clear: not in fight knowledge
    std::vector<FightKnowledgeSoldier> soldiers = {Soldier(1, &inhibited, Vec4_Set(40, 0, 18, 1)),
                                                   Soldier(2, &plain, Vec4_Set(30, 0, 20, 1)),
                                                   Soldier(3, &absent, Vec4_Set(32, 0, 20, 1))};
    soldiers[1].targetId = 99;
    soldiers[1].targetHead = Vec4_Set(1, 2, 3, 1);
    RayLog rays;
    rays.blocked = true;
    // The hit id is neither 0 nor the target's 99, so the ray counts as stopped by something else.
    rays.hitId = 42;
    g_rays = &rays;
    Run(soldiers, 3);
    g_rays = nullptr;
    // The third soldier casts no ray, as it is left out before the sight stage.
    ASSERT_EQ(rays.to.size(), 6u) << "two soldiers, three frames";
    // Soldier keys order the rays: find the one aimed at the focus.
    int atFocus = 0, atTarget = 0;
    for (const Vec4& to : rays.to) {
        atFocus += Vec4_GetX(to) == 36.0f && Vec4_GetZ(to) == 12.0f ? 1 : 0;
        atTarget += Vec4_GetX(to) == 1.0f && Vec4_GetZ(to) == 3.0f ? 1 : 0;
    }
    EXPECT_EQ(atFocus, 3);
    EXPECT_EQ(atTarget, 3);
    const FightKnowledgeEntry* e = FightKnowledge_Find(holder.get(), 1);
    ASSERT_NE(e, nullptr);
    // Without a fight position the published entry keeps the zeros it was cleared to.
    EXPECT_EQ(Vec4_GetX(e->SeparatedPosition), 0.0f);
    EXPECT_EQ(e->clearLineOfSight, 0);
    EXPECT_FLOAT_EQ(e->obstructionTime, 0.75f) << "three blocked frames of 0.25 s";
    EXPECT_EQ(e->notObstructedTooLong, 1);
    EXPECT_NE(FightKnowledge_Find(holder.get(), 2), nullptr);
    EXPECT_EQ(FightKnowledge_Find(holder.get(), 3), nullptr);

    // A hit on the target itself is a clear line; clear resets the timer.
    rays.hitId = 99;
    g_rays = &rays;
    Run(soldiers);
    g_rays = nullptr;
    EXPECT_EQ(FightKnowledge_Find(holder.get(), 2)->clearLineOfSight, 1);
    EXPECT_EQ(FightKnowledge_Find(holder.get(), 2)->obstructionTime, 0.0f);
    EXPECT_FLOAT_EQ(FightKnowledge_Find(holder.get(), 1)->obstructionTime, 1.0f);
    EXPECT_EQ(FightKnowledge_Find(holder.get(), 1)->notObstructedTooLong, 0)
        << "1 s is not below the threshold";
}

TEST_F(FightKnowledgeTest, RadialSeparationPartsTwoSoldiersEquallyAndMassSharesTheMove) {
    // The separation entry belongs to the first soldier alone, yet both are moved: an entry acts
    // on the pair.
    FightKnowledgeInput apart = Input();
    apart.separationCount = 1;
    apart.separations[0].kind = 2;
    apart.separations[0].value = 3.0f;
    Vec4_Store(Vec4_Set(0, 0, -1, 0), apart.separations[0].forward);
    const FightKnowledgeInput plain = Input();
    // The soldiers start 1 m apart and want 3, so 2 m are shared out. Equal masses give 1 m each,
    // and a mass of 0 counts as 1. With masses 1 and 3 the lighter one moves 2 * 3/4 = 1.5 m and
    // the heavier 0.5 m.
    struct Row {
        float mass;  // of the second soldier
        float first; // how far each moves
        float second;
    } rows[] = {{1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {3.0f, 1.5f, 0.5f}};
    for (const Row& row : rows) {
        FightKnowledgeInput heavy = plain;
        heavy.mass = row.mass;
        // A fresh holder for each row, or the soldiers would start from the fight positions of the
        // row before.
        holder = std::make_unique<FightKnowledge>();
        const std::vector<FightKnowledgeSoldier> soldiers = {Soldier(10, &apart, Vec4_Set(30, 0, 20, 1)),
                                                             Soldier(11, &heavy, Vec4_Set(31, 0, 20, 1))};
        Run(soldiers);
        const Vec4 a = FightKnowledge_Find(holder.get(), 10)->SeparatedPosition;
        const Vec4 b = FightKnowledge_Find(holder.get(), 11)->SeparatedPosition;
        EXPECT_NEAR(Vec4_GetX(a), 30.0f - row.first, 1e-4f) << row.mass;
        EXPECT_NEAR(Vec4_GetX(b), 31.0f + row.second, 1e-4f) << row.mass;
        EXPECT_NEAR(Vec4_GetZ(a), 20.0f, 1e-4f);
        // Two at exactly the rule's distance stay in conflict (with nothing to add): every pass runs.
        EXPECT_EQ(FightKnowledge_GetCurrentIfValid(holder.get())->solverPasses, 5);
    }
    // Nothing to part or contain: the solver stops after its first pass.
    holder = std::make_unique<FightKnowledge>();
    // At 6 m the pair is already farther apart than the 3 m asked for, so no push is counted and
    // the loop ends at once.
    const std::vector<FightKnowledgeSoldier> alone = {Soldier(10, &apart, Vec4_Set(30, 0, 20, 1)),
                                                      Soldier(11, &plain, Vec4_Set(36, 0, 20, 1))};
    EXPECT_EQ(Run(alone)->solverPasses, 1);
}

TEST_F(FightKnowledgeTest, ZonesNeedTheirCellsAndRefuseBandsOffTheMesh) {
    // The mesh ends at z = 0, 12 m in front of the focus along -z.
    struct Row {
        // The last argument of a band is its flags, where 2 asks for the navigation probe. The
        // same 10 to 20 band is refused with it and accepted without it: its near end lies at z =
        // 2 on the mesh, its middle at -3 and its far end at -8 beyond it.
        FightConstraint constraint;
        // The narrow band from 1.7 to 1.8 holds just the six cells around the centre. That is too
        // few for a radius of 2.5, which needs 13, but enough for a radius of 0, which needs one.
        float radius;
        bool valid;
    } rows[] = {
        {Distance(kFocus, 2.0f, 6.0f, Vec4_Set(1, 0, 0, 0), 2), 2.5f, true},
        {Distance(kFocus, 10.0f, 20.0f, Vec4_Set(0, 0, -1, 0), 2), 0.0f, false}, // far and middle off
        {Distance(kFocus, 10.0f, 20.0f, Vec4_Set(0, 0, -1, 0), 0), 0.0f, true},  // no test asked
        {Distance(kFocus, 1.7f, 1.8f), 2.5f, false},                             // six cells, not 13
        {Distance(kFocus, 1.7f, 1.8f), 0.0f, true},
    };
    std::vector<FightKnowledgeInput> inputs;
    // The inputs are complete before any soldier takes a pointer to one; adding more later could
    // move them and leave the pointers dangling.
    for (const Row& r : rows) inputs.push_back(Input({r.constraint}, r.radius));
    std::vector<FightKnowledgeSoldier> soldiers;
    for (size_t i = 0; i < inputs.size(); ++i)
        soldiers.push_back(Soldier(100 + i, &inputs[i], Vec4_Set(30.0f + 3.0f * float(i), 0, 24, 1)));
    // The grid is full at frame 74 and the zones read the frame before, so 76 frames judge the
    // rows on complete navigation.
    const FightKnowledgeFrame* f = Run(soldiers, 76);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const int32_t key = FightKnowledge_SoldierKey(100 + i);
        const auto* zr = static_cast<const FkZoneResults*>(
            SortedIntMap::ValueAt(f->zoneResults, SortedIntMap::Find(f->zoneResults, key)));
        ASSERT_NE(zr, nullptr);
        EXPECT_EQ(zr->count, rows[i].valid ? 1 : 0) << "row " << i;
    }
}

TEST_F(FightKnowledgeTest, TheNearestPointMustLieOnTheCellCentre) {
    // Every cell answers at an offset of the row's: within 0.05 across and 5 up it counts.
    static Vec4 offset;
    // The hook is a plain function pointer, so the lambda can't capture anything and reads the
    // offset from a static. The polygon just has to be non-zero.
    FightKnowledge_SetNearestPoint([](Vec4 at, Vec4, const wypNavQueryFilter&) {
        NavMeshLocation l;
        l.SetPosition(Vec4_Add(at, offset));
        l.polygon = 0x7FFFFFFF;
        return l;
    });
    struct Row {
        Vec4 offset;
        bool kept;
    } rows[] = {{Vec4_Set(0.05f, 0, 0, 0), true},
                {Vec4_Set(0.06f, 0, 0, 0), false},
                {Vec4_Set(0, 0, -0.06f, 0), false},
                {Vec4_Set(0, 5.0f, 0, 0), true},
                {Vec4_Set(0, -5.1f, 0, 0), false}};
    const FightKnowledgeInput in = Input();
    const std::vector<FightKnowledgeSoldier> soldiers = {Soldier(5, &in, Vec4_Set(40, 0, 18, 1))};
    for (const Row& r : rows) {
        offset = r.offset;
        // A new holder makes the ten cells fresh lookups, so none is left over from the row before
        // with another offset.
        holder = std::make_unique<FightKnowledge>();
        const FightKnowledgeFrame* f = Run(soldiers, 2);
        ASSERT_EQ(f->cells->count, 10);
        // A refused answer still leaves a cell record, now with polygon 0. The table therefore
        // holds ten records in both cases, and the navigated count is what differs.
        EXPECT_EQ(NavigatedCells(f), r.kept ? 10 : 0) << Vec4_GetX(r.offset) << " " << Vec4_GetY(r.offset);
    }
}

TEST_F(FightKnowledgeTest, AJumpOfAWholeKeyPeriodTakesFreshNavigationData) {
    FightKnowledge_SetNearestPoint([](Vec4 at, Vec4, const wypNavQueryFilter&) {
        NavMeshLocation l;
        l.SetPosition(at);
        l.polygon = 0x7FFFFFFF;
        return l;
    });
    const FightKnowledgeInput in = Input();
    const std::vector<FightKnowledgeSoldier> soldiers = {Soldier(5, &in, Vec4_Set(40, 0, 18, 1))};
    // Five refreshes of ten cells follow the empty first frame, so 50 cells have data before the
    // jump.
    const FightKnowledgeFrame* f = Run(soldiers, 6);
    EXPECT_EQ(f->cells->count, 50);
    // 256 cells further along x every cell key repeats, but no cell is the same.
    const Vec4 far = Vec4_Add(kFocus, Vec4_Set(256.0f * std::sqrt(3.0f), 0, 0, 0));
    f = Run(soldiers, 1, far);
    EXPECT_EQ(f->grid->count, 721);
    EXPECT_EQ(f->refreshList->count, 10);
    // If records were carried over by key alone, the 50 old ones would still be here and would
    // describe ground far from the new grid.
    EXPECT_EQ(f->cells->count, 10) << "only this frame's refreshed cells have records";
    for (int32_t i = 0; i < f->cells->count; ++i)
        EXPECT_GT(Vec4_GetX(static_cast<const FkCellRecord*>(SortedIntMap::ValueAt(f->cells, i))->position),
                  400.0f);
}

TEST_F(FightKnowledgeTest, SharedKeysAndAFullAreaAreRefusedSoftly) {
    const FightKnowledgeInput in = Input();
    // The two ids have swapped halves, which gives them the same soldier key. The table has room
    // for one of them, and the first in the list takes it.
    const std::vector<FightKnowledgeSoldier> twins = {
        Soldier(0x0000000500000007ull, &in, Vec4_Set(40, 0, 18, 1)),
        Soldier(0x0000000700000005ull, &in, Vec4_Set(30, 0, 18, 1))};
    Run(twins);
    ASSERT_NE(FightKnowledge_Find(holder.get(), 0x0000000500000007ull), nullptr);
    EXPECT_EQ(FightKnowledge_Find(holder.get(), 0x0000000700000005ull), nullptr) << "the later twin sits out";

    // Soldiers past the area's room are not admitted; the frame still completes.
    FightKnowledgeInput zoned = Input({Distance(kFocus, 2.0f, 4.0f)});
    // Four zones per soldier make each one cost more of the frame's memory, as every zone gets a
    // cell set sized for the whole grid.
    for (int z = 1; z < 4; ++z) zoned.zones[zoned.zoneCount++] = zoned.zones[0];
    std::vector<FightKnowledgeSoldier> crowd;
    for (uint64_t i = 0; i < 200; ++i)
        crowd.push_back(Soldier(1000 + i, &zoned, Vec4_Set(20 + float(i % 20), 0, 20, 1)));
    const FightKnowledgeFrame* f = Run(crowd, 2);
    ASSERT_NE(f, nullptr);
    // The frame records both how many soldiers came and how many it had room for, so a caller can
    // tell that some were left out.
    EXPECT_EQ(f->offered, 200);
    EXPECT_GT(f->admitted, 20);
    EXPECT_LT(f->admitted, 200);
    EXPECT_EQ(f->entries->count, f->admitted);

    // A buffer too small for even the grid: the frame overflows and the last one stays current.
    const FightKnowledgeFrame* before = FightKnowledge_GetCurrentIfValid(holder.get());
    // The kick still returns true, because the lack of room shows up in the frame's own work. The
    // failed frame is not made current, so readers keep the last complete one.
    holder->bufferSize = int32_t(kFightKnowledgeHeaderBytes + 4096);
    ASSERT_TRUE(FightKnowledge_Kick(holder.get(), Kick(twins)));
    FightKnowledge_WaitAndSwap(holder.get());
    EXPECT_EQ(FightKnowledge_GetCurrentIfValid(holder.get()), before);
}

class FightKnowledgeWorkersTest : public FightKnowledgeTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        FightKnowledgeTest::SetUp();
        // The frame region is shared state, so the test creates one only if none exists and
        // releases only what it created itself.
        ownsFrame_ = FrameRegion_Current() == nullptr;
        if (ownsFrame_) ASSERT_TRUE(FrameRegion_Init(1u << 20));
    }
    void TearDown() override {
        if (ownsFrame_) FrameRegion_Release();
        FightKnowledgeTest::TearDown();
    }
    bool ownsFrame_ = false;
};

// The same frames give the same output inline and at any worker count.
TEST_P(FightKnowledgeWorkersTest, OutputHashDoesNotDependOnWorkers) {
    std::vector<FightKnowledgeInput> inputs;
    // The settings are chosen to use the parts where order could show: angle bands that draw
    // random numbers, and soldiers 1 m apart who want 1.5 m and so push one another.
    for (int i = 0; i < 8; ++i) {
        FightConstraint angle{};
        angle.kind = 1;
        Vec4_Store(kFocus, angle.position);
        Vec4_Store(Vec4_Set(1, 0, 0, 0), angle.forward);
        angle.min = -0.6f;
        angle.max = 0.6f;
        angle.flags = 1; // prefer the centre: draws from the frame's stream
        inputs.push_back(Input({Distance(kFocus, 2.0f, 5.0f), angle}));
        inputs.back().separationCount = 1;
        inputs.back().separations[0].kind = 2;
        inputs.back().separations[0].value = 1.5f;
    }
    std::vector<FightKnowledgeSoldier> soldiers;
    for (int i = 0; i < 8; ++i)
        soldiers.push_back(Soldier(500 + i, &inputs[i], Vec4_Set(28.0f + float(i), 0, 22, 1)));
    // Runs the whole sequence from a clean start and hashes the last frame. The holder, the random
    // seed and the frame number all have to be reset, or the second run would differ for reasons
    // unrelated to the workers.
    auto hashOf = [&]() {
        holder = std::make_unique<FightKnowledge>();
        Ranmar_Init(Ranmar_Global(), 1802, 9373);
        frame = 0;
        uint64_t h = 0;
        // More than the 74 frames the grid takes to fill, so the zones are in force and the solver
        // has real work before the hash is taken.
        for (int k = 0; k < 80; ++k) {
            EXPECT_TRUE(FightKnowledge_Kick(holder.get(), Kick(soldiers)));
            FightKnowledge_WaitAndSwap(holder.get());
            // Per-frame memory is given back after the swap, when the frame is finished; otherwise
            // 80 frames would pile up in the 1 MiB region.
            FrameRegion_Current()->Reset();
        }
        h = FightKnowledge_OutputHash(FightKnowledge_GetCurrentIfValid(holder.get()));
        return h;
    };
    // The run without a scheduler is the reference, so it comes first, before any worker exists.
    const uint64_t inline_ = hashOf();
    uint64_t threaded = 0;
    {
        // The scheduler lives for this block alone and is gone again before the hashes are
        // compared.
        jobtest::ScopedScheduler scheduler(GetParam());
        ASSERT_TRUE(scheduler.started());
        threaded = hashOf();
    }
    EXPECT_EQ(threaded, inline_);
}
INSTANTIATE_TEST_SUITE_P(Workers, FightKnowledgeWorkersTest, testing::ValuesIn(jobtest::kWorkerCounts));

} // namespace
