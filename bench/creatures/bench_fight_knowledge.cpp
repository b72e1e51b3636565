// One fight-knowledge frame without navigation work, inline on one thread, at steady state: 721
// cells all carried from the previous frame but the 10 refreshed (their queries answer at once),
// 64 soldiers with two zones each (a distance band and an angle band around the focus) and a
// radial separation rule, the solver's five passes, the sight step and the published entries.
// Beside the same frame with boost::container::flat_map tables in place of the sorted-table
// blocks (the stages' arithmetic is the module's own functions in both).
#include "gameplay/ai/fight_knowledge/fight_knowledge.h"
#include "gameplay/pickups/pure/hex_grid.h"

#include <benchmark/benchmark.h>
#include <boost/container/flat_map.hpp>
#include <boost/container/flat_set.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// PeerRun also sizes its tables by this count, and both benchmarks compare their final entry count
// with it, so a change here carries through everything.
constexpr int32_t kSoldiers = 64;
const Vec4 kFocus = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
// Only the address matters: Kick passes it as the fight system, so every frame names the same one.
int g_focus = 0;

// Ground query that keeps x and z, drops the height to 0 and reports polygon 1 for any point. It
// serves as the module's hook in Frame_Ours and is called directly by PeerRun, so both sides get
// the same answers.
NavMeshLocation Flat(Vec4 at, Vec4, const wypNavQueryFilter&) {
    NavMeshLocation l;
    l.SetPosition(Vec4_Set(Vec4_GetX(at), 0.0f, Vec4_GetZ(at), 1.0f));
    l.polygon = 1;
    return l;
}
// Path query that gives the target as its single corner and returns 1, so a path is found for any
// pair of points. It ignores the capacity, so the corner array needs room for at least one
// element.
int32_t Straight(const NavMeshLocation&, const NavMeshLocation& to, const wypNavQueryFilter&,
                 NavMeshLocation* corners, int32_t) {
    corners[0] = to;
    return 1;
}

// Each soldier points into inputs, so neither vector may be resized after construction, and a
// copied Scene would still point at the inputs of its source.
struct Scene {
    std::vector<FightKnowledgeInput> inputs;
    std::vector<FightKnowledgeSoldier> soldiers;
    Scene() : inputs(kSoldiers), soldiers(kSoldiers) {
        for (int32_t i = 0; i < kSoldiers; ++i) {
            FightKnowledgeInput& in = inputs[i];
            // Fields not set below stay zero, minimumAvailableRadius among them, which PeerRun
            // later feeds into the required cell count.
            std::memset(&in, 0, sizeof in);
            in.flags = kFkGeneratePosition;
            in.mass = 1.0f;
            in.zoneCount = 2;
            for (int32_t z = 0; z < 2; ++z) {
                FightZone& zone = in.zones[z];
                zone.constraintCount = 2;
                zone.heightWeightModifier = 2.0f;
                FightConstraint& d = zone.constraints[0];
                d.kind = 0;
                d.position[3] = 1.0f;
                d.forward[2] = -1.0f;
                // The bands overlap: zone 0 spans 2 to 5 and zone 1 spans 4 to 8.
                d.min = 2.0f + 2.0f * float(z);
                d.max = 5.0f + 3.0f * float(z);
                FightConstraint& a = zone.constraints[1];
                a.kind = 1;
                a.position[3] = 1.0f;
                // The direction turns by 0.4 radians per soldier and is the same in both of a
                // soldier's zones; soldier 10 looks along 4.0 radians.
                a.forward[0] = std::cos(float(i) * 0.4f), a.forward[2] = std::sin(float(i) * 0.4f);
                a.min = -0.8f;
                a.max = 0.8f;
            }
            in.separationCount = 1;
            in.separations[0].kind = 2;
            in.separations[0].value = 1.5f;
            in.separations[0].position[3] = 1.0f;
            FightKnowledgeSoldier& s = soldiers[i];
            // PeerRun turns an id back into an index with (id - 0x1000) / 977, so the two formulas
            // must change together. Soldier 3 gets 4096 + 2931 = 7027, and (7027 - 4096) / 977 is
            // 3 again.
            s.id = 0x1000 + uint64_t(i) * 977;
            s.input = &in;
            // The 64 soldiers spread over almost one full turn (63 * 0.098 = 6.17 radians) at
            // radii 4 to 8. Soldier 7 stands at 0.686 radians and radius 6.
            const float angle = float(i) * 0.098f, r = 4.0f + float(i % 5);
            s.position = Vec4_Set(r * std::cos(angle), 0.0f, r * std::sin(angle), 1.0f);
            s.head = Vec4_Add(s.position, Vec4_Set(0, 1.7f, 0, 0));
            s.notWaiting = 1;
        }
    }
    // Only the frame number differs between kicks. The kick borrows the soldier array, so the
    // scene has to outlive the frame that reads it.
    FightKnowledgeKick Kick(uint32_t frame) const {
        FightKnowledgeKick k{};
        k.fightSystem = &g_focus;
        k.tuning[0] = 1.0f;
        k.focusPosition = kFocus;
        k.dt = 1.0f / 30.0f;
        k.frameNumber = frame;
        k.soldiers = soldiers.data();
        k.soldierCount = kSoldiers;
        return k;
    }
};

void Frame_Ours(benchmark::State& state) {
    FightKnowledge_SetNearestPoint(&Flat);
    FightKnowledge_SetPathQuery(&Straight);
    const Scene scene;
    auto holder = std::make_unique<FightKnowledge>();
    uint32_t frame = 0;
    for (int i = 0; i < 80; ++i) { // every cell navigated
        FightKnowledge_Kick(holder.get(), scene.Kick(++frame));
        FightKnowledge_WaitAndSwap(holder.get());
    }
    for (auto _ : state) {
        FightKnowledge_Kick(holder.get(), scene.Kick(++frame));
        FightKnowledge_WaitAndSwap(holder.get());
        benchmark::DoNotOptimize(FightKnowledge_GetCurrentIfValid(holder.get())->entries->count);
    }
    // Checked once after timing: a frame that lost soldiers or cells would look faster than it is,
    // so the run is reported as an error instead.
    const FightKnowledgeFrame* f = FightKnowledge_GetCurrentIfValid(holder.get());
    if (f == nullptr || f->entries->count != kSoldiers || f->cells->count != 721)
        state.SkipWithError("the frame did not hold every soldier and cell");
    // The hooks are global to the process, so they are cleared for whatever benchmark runs next.
    FightKnowledge_SetNearestPoint(nullptr);
    FightKnowledge_SetPathQuery(nullptr);
}
BENCHMARK(Frame_Ours)->Name("FightKnowledgeFrame/ours:SortedIntMap")->Unit(benchmark::kMicrosecond);

// The peer: the same frame's tables as flat maps, built and joined by key lookups.
template <typename T> using Map = boost::container::flat_map<int32_t, T>;
// Soldiers, inputs, positions, zones, fight, sight and entries are keyed by soldier key; refresh,
// refreshList, grid, cells and reach are keyed by cell key. Both are plain int32_t, so the
// compiler won't catch a mix-up.
struct PeerFrame {
    Map<uint64_t> soldiers;
    Map<FightKnowledgeInput> inputs;
    Map<FkPositionRecord> positions;
    Map<FkRefreshState> refresh;
    boost::container::flat_set<int32_t> refreshList;
    Map<FkGridRecord> grid;
    Map<FkCellRecord> cells;
    Map<FkReachRecord> reach;
    // Slots are packed: the first count slots hold the zones with enough cells, zone[slot] gives
    // the index in the soldier's input, and best[slot] is the key of the nearest cell, or -1 when
    // no cell passed.
    struct Zones {
        boost::container::flat_set<int32_t> cells[4];
        int32_t best[4];
        int32_t zone[4];
        int32_t count;
    };
    Map<Zones> zones;
    Map<FkFightPosition> fight;
    Map<FkSightRecord> sight;
    Map<FightKnowledgeEntry> entries;
};

// Returns null for an absent key. The pointer goes into the map's contiguous storage, so it must
// not be kept across an insertion into that map.
template <typename T> const T* Get(const Map<T>& m, int32_t key) {
    auto it = m.find(key);
    return it != m.end() ? &it->second : nullptr;
}
float Len(Vec4 v) {
    return std::sqrt(Vec4_GetX(v) * Vec4_GetX(v) + Vec4_GetZ(v) * Vec4_GetZ(v));
}
// Flat vector from a to b; swapping the arguments flips every push built on it.
Vec4 Off(Vec4 a, Vec4 b) {
    return Vec4_Set(Vec4_GetX(b) - Vec4_GetX(a), 0, Vec4_GetZ(b) - Vec4_GetZ(a), 0);
}

// Builds frame f from the previous frame p, which is null on the first call. f is emptied before p
// is read, so the two must be different objects.
void PeerRun(PeerFrame& f, const PeerFrame* p, const Scene& scene, uint32_t frame, RanmarState* random) {
    const float s = 1.0f;
    // Kick: soldiers, prepared inputs, positions, the refresh schedule.
    f = PeerFrame{};
    // Emptying f released its storage, so each frame pays for its allocations again. The scene is
    // not sorted by key, so these insertions may shift elements; the later loops walk sorted
    // tables and can append with an end hint.
    f.soldiers.reserve(kSoldiers);
    for (const FightKnowledgeSoldier& sd : scene.soldiers)
        f.soldiers.emplace(FightKnowledge_SoldierKey(sd.id), sd.id);
    f.inputs.reserve(kSoldiers);
    f.positions.reserve(kSoldiers);
    for (auto& [key, id] : f.soldiers) {
        const FightKnowledgeSoldier& sd = scene.soldiers[(id - 0x1000) / 977];
        FightKnowledge_PrepareInput(
            &f.inputs.emplace_hint(f.inputs.end(), key, FightKnowledgeInput{})->second, *sd.input, s);
        FkPositionRecord r{};
        r.position = sd.position;
        r.cellKey = HexGrid_KeyFromPoint(sd.position, s);
        r.flags = uint8_t(Quadrant_Of(kFocus, sd.position) | kFkNotWaiting);
        f.positions.emplace_hint(f.positions.end(), key, r);
    }
    if (p != nullptr) {
        struct Order {
            int32_t key;
            uint32_t frame;
            uint8_t pending;
        };
        std::vector<Order> order;
        order.reserve(p->grid.size());
        f.refresh.reserve(p->grid.size());
        for (auto& [key, g] : p->grid) {
            // A cell with no refresh history starts as pending with frame 0, which puts it ahead
            // of any cell already refreshed.
            FkRefreshState st{0, 1};
            if (const FkRefreshState* old = Get(p->refresh, key)) st = *old;
            order.push_back({key, uint32_t(st.frame), st.pending});
            f.refresh.emplace_hint(f.refresh.end(), key, st);
        }
        // Pending cells come first, then those refreshed longest ago. The stable sort leaves ties
        // in key order, which keeps the schedule repeatable.
        std::stable_sort(order.begin(), order.end(), [](const Order& a, const Order& b) {
            return a.pending != b.pending ? a.pending > b.pending : a.frame < b.frame;
        });
        for (size_t i = 0; i < std::min<size_t>(10, order.size()); ++i) {
            f.refreshList.insert(order[i].key);
            // The key was added in the loop above, so this overwrites its state and inserts
            // nothing. Clearing pending sends the cell to the back of the queue.
            f.refresh[order[i].key] = FkRefreshState{int32_t(frame), 0};
        }
    }
    // Grid, cells, reachability.
    HexCell focus;
    HexGrid_CellFromPoint(&focus, kFocus, s);
    struct Cell {
        int32_t key, r, q, d;
    };
    std::vector<Cell> list;
    list.reserve(721);
    // Walks a hexagon of radius 15: 16 cells in the row dr = -15, 31 in the row dr = 0, and 1 + 3
    // * 15 * 16 = 721 in all. The distance is half the sum of the three axial differences, so dr =
    // 2, dq = -1 gives (2 + 1 + 1) / 2 = 2.
    for (int32_t dr = -15; dr <= 15; ++dr)
        for (int32_t dq = std::max(-15, -dr - 15); dq <= std::min(15, -dr + 15); ++dq)
            list.push_back({FightKnowledge_CellKey(focus.c0 + dr, focus.c1 + dq), focus.c0 + dr,
                            focus.c1 + dq, (std::abs(dr) + std::abs(dq) + std::abs(dr + dq)) / 2});
    // The end-hinted insertions below append cheaply only when keys arrive in ascending order.
    std::sort(list.begin(), list.end(), [](const Cell& a, const Cell& b) { return a.key < b.key; });
    f.grid.reserve(list.size());
    f.cells.reserve(list.size());
    f.reach.reserve(list.size());
    const wypNavQueryFilter filter;
    for (const Cell& c : list) {
        const bool refreshed = f.refreshList.count(c.key) != 0;
        const FkGridRecord* old = p != nullptr ? Get(p->grid, c.key) : nullptr;
        FkGridRecord g{};
        // The row and column are compared as well as the key, so a record is reused only for the
        // very same cell.
        if (!refreshed && old != nullptr && old->r == c.r && old->q == c.q) {
            g = *old;
        } else {
            HexGrid_CellCentre(&g.centre, HexCell{c.r, c.q}, s, 0.0f);
            g.key = c.key, g.r = int16_t(c.r), g.q = int16_t(c.q), g.distance = uint16_t(c.d);
        }
        f.grid.emplace_hint(f.grid.end(), c.key, g);
        if (refreshed) {
            const NavMeshLocation at = Flat(g.centre, Vec4_Zero(), filter);
            FkCellRecord cell{};
            cell.position = at.Position();
            cell.polygon = at.polygon;
            f.cells.emplace_hint(f.cells.end(), c.key, cell);
            NavMeshLocation corners[16];
            FkReachRecord r{};
            r.centre = g.centre;
            // The focus cell counts as reachable without a path query.
            r.reachable = c.d == 0 || Straight(at, at, filter, corners, 16) > 0 ? 1 : 0;
            f.reach.emplace_hint(f.reach.end(), c.key, r);
        } else if (p != nullptr) {
            // A cell that has never been refreshed has no record to carry and stays absent from
            // both tables; the lookups further down treat a missing reach record as unreachable.
            if (const FkCellRecord* oc = Get(p->cells, c.key))
                f.cells.emplace_hint(f.cells.end(), c.key, *oc);
            if (const FkReachRecord* orr = Get(p->reach, c.key))
                f.reach.emplace_hint(f.reach.end(), c.key, *orr);
        }
    }
    // Zones over the previous frame's reachability.
    f.zones.reserve(kSoldiers);
    for (auto& [key, in] : f.inputs) {
        PeerFrame::Zones& zr = f.zones.emplace_hint(f.zones.end(), key, PeerFrame::Zones{})->second;
        zr.count = 0;
        // Cells are scored by distance to last frame's solved position when there is one, which
        // keeps the best cell near where the soldier was already heading.
        Vec4 reference = Get(f.positions, key)->position;
        if (p != nullptr)
            if (const FkFightPosition* old = Get(p->fight, key)) reference = old->position;
        for (int32_t z = 0; z < in.zoneCount; ++z) {
            // The slot advances only if the zone has enough cells, so a rejected zone is
            // overwritten by the next. If zone 0 fails and zone 1 holds, slot 0 ends up with
            // zone[0] = 1.
            const int32_t slot = zr.count;
            zr.cells[slot].clear();
            zr.cells[slot].reserve(721);
            zr.best[slot] = -1;
            zr.zone[slot] = z;
            const FightZone& zone = in.zones[z];
            float best = 0.0f;
            for (auto& [ck, g] : f.grid) {
                const FkReachRecord* r = p != nullptr ? Get(p->reach, ck) : nullptr;
                if (r == nullptr || r->reachable == 0) continue;
                bool passes = true;
                for (int32_t k = 0; k < zone.constraintCount && passes; ++k) {
                    Vec4 push;
                    // Only the verdict is used here and the push is discarded; the first refusal
                    // ends the loop.
                    passes = ZoneConstraint_Resolve(zone.constraints[k], g.centre, -1, nullptr, &push);
                }
                if (!passes) continue;
                zr.cells[slot].insert(zr.cells[slot].end(), ck);
                const Vec4 d = Vec4_Sub(g.centre, reference);
                const float score =
                    Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetY(d) * Vec4_GetY(d) + Vec4_GetZ(d) * Vec4_GetZ(d);
                // The strict comparison keeps the lower key when two cells are equally near.
                if (zr.best[slot] < 0 || score < best) zr.best[slot] = ck, best = score;
            }
            if (int32_t(zr.cells[slot].size()) >=
                ZoneConstraint_RequiredCells(zone.minimumAvailableRadius, s, 721))
                ++zr.count;
        }
    }
    // The solver.
    f.fight.reserve(kSoldiers);
    for (auto& [key, pos] : f.positions) {
        FkFightPosition r{};
        const FkFightPosition* old = p != nullptr ? Get(p->fight, key) : nullptr;
        // Starting from last frame's result lets the solver carry on across frames; a soldier
        // without one starts where it stands.
        r.position = Vec4_WithW(old != nullptr ? old->position : pos.position, 0.0f);
        r.flags = pos.flags;
        f.fight.emplace_hint(f.fight.end(), key, r);
    }
    for (int32_t pass = 0; pass < 5; ++pass) {
        for (auto& [key, r] : f.fight) r.displacement = Vec4_Zero(), r.contributions = 0;
        // Each of the 2016 pairs is visited once, then handled from both sides, because each
        // soldier's own separation value applies to its side.
        for (auto a = f.fight.begin(); a != f.fight.end(); ++a)
            for (auto b = a + 1; b != f.fight.end(); ++b)
                for (int side = 0; side < 2; ++side) {
                    auto& owner = side == 0 ? *a : *b;
                    auto& other = side == 0 ? *b : *a;
                    const FightKnowledgeInput* in = Get(f.inputs, owner.first);
                    const float value = in->separations[0].value;
                    // Displacements gathered so far in this pass are included, so the result
                    // depends on visiting order. With value 1.5 and a distance of 1.0, side 0
                    // moves each soldier 0.25 apart; side 1 then finds about 1.5 and adds almost
                    // nothing.
                    const Vec4 pa = Vec4_Add(owner.second.position, owner.second.displacement);
                    const Vec4 pb = Vec4_Add(other.second.position, other.second.displacement);
                    const Vec4 apart = Off(pb, pa);
                    const float d = Len(apart);
                    if (d > value) continue;
                    // Two soldiers on the same spot have no direction between them, so they part
                    // along x instead of dividing by zero.
                    const Vec4 unit = d > 1e-12f ? Vec4_Scale(apart, 1.0f / d) : Vec4_Set(1, 0, 0, 0);
                    owner.second.displacement =
                        Vec4_Add(owner.second.displacement, Vec4_Scale(unit, (value - d) * 0.5f));
                    other.second.displacement =
                        Vec4_Add(other.second.displacement, Vec4_Scale(unit, (d - value) * 0.5f));
                    ++owner.second.contributions, ++other.second.contributions;
                }
        for (auto& [key, r] : f.fight) {
            const PeerFrame::Zones* zr = Get(f.zones, key);
            if (zr == nullptr || zr->count == 0) continue;
            // Only the first kept zone steers the soldier; a second one has no effect on the
            // solver.
            const FightZone& zone = Get(f.inputs, key)->zones[zr->zone[0]];
            // The candidate is fixed before the loop, so every constraint judges the same point
            // and their pushes add up.
            const Vec4 candidate = Vec4_Add(r.position, r.displacement);
            for (int32_t k = 0; k < zone.constraintCount; ++k) {
                Vec4 push;
                if (ZoneConstraint_Resolve(zone.constraints[k], candidate, -1, random, &push)) continue;
                r.displacement = Vec4_Add(r.displacement, Vec4_Set(Vec4_GetX(push), 0, Vec4_GetZ(push), 0));
                ++r.contributions;
            }
        }
        bool moved = false;
        for (auto& [key, r] : f.fight) {
            // The summed push moves to previousDisplacement, which frees displacement for the
            // correction toward a reachable cell.
            r.previousDisplacement = r.displacement;
            r.displacement = Vec4_Zero();
            const PeerFrame::Zones* zr = Get(f.zones, key);
            const Vec4 candidate = Vec4_Add(r.position, r.previousDisplacement);
            const FkReachRecord* rr = Get(f.reach, HexGrid_KeyFromPoint(candidate, s));
            if ((rr == nullptr || rr->reachable == 0) && zr != nullptr && zr->count > 0 && zr->best[0] > 0) {
                // Measured from the candidate, so adding both displacements lands on the cell's
                // centre: position 1, push 2 and centre 5 give a correction of 2, and 1 + 2 + 2 =
                // 5.
                r.displacement = Off(candidate, Get(f.grid, zr->best[0])->centre);
                ++r.contributions;
            }
            // A soldier nothing acted on keeps its position; when that holds for all of them, the
            // remaining passes are skipped.
            if (r.contributions == 0) continue;
            moved = true;
            r.position =
                Vec4_WithW(Vec4_Add(r.position, Vec4_Add(r.displacement, r.previousDisplacement)), 0.0f);
        }
        if (!moved) break;
    }
    for (auto& [key, r] : f.fight) {
        // The solver works on x and z only, so the height is taken from the final cell here, or 0
        // if that cell has no record yet.
        const FkCellRecord* c = Get(f.cells, HexGrid_KeyFromPoint(r.position, s));
        r.position = Vec4_Set(Vec4_GetX(r.position), c != nullptr ? Vec4_GetY(c->position) : 0.0f,
                              Vec4_GetZ(r.position), 0.0f);
    }
    // Sight (every ray clear) and the entries.
    f.sight.reserve(kSoldiers);
    f.entries.reserve(kSoldiers);
    for (auto& [key, pos] : f.positions) {
        FkSightRecord sr{};
        sr.clear = 1;
        f.sight.emplace_hint(f.sight.end(), key, sr);
        FightKnowledgeEntry e{};
        if (const FkFightPosition* fp = Get(f.fight, key)) e.SeparatedPosition = fp->position;
        e.clearLineOfSight = 1;
        e.notObstructedTooLong = 1;
        f.entries.emplace_hint(f.entries.end(), key, e);
    }
}

void Frame_FlatMap(benchmark::State& state) {
    const Scene scene;
    PeerFrame frames[2];
    RanmarState random;
    // Fixed seeds make every run draw the same sequence; the state then carries on from frame to
    // frame.
    Ranmar_Init(&random, 1802, 9373);
    uint32_t frame = 0;
    int current = 0;
    const PeerFrame* previous = nullptr;
    // The two frames take turns: the older one is rebuilt while previous still points at the
    // newer. On the first step previous is null.
    auto step = [&] {
        PeerFrame& next = frames[current ^ 1];
        PeerRun(next, previous, scene, ++frame, &random);
        current ^= 1;
        previous = &frames[current];
    };
    // Frame 1 has no earlier grid and refreshes nothing; after that, 10 cells a frame need 73
    // frames for 721 cells. All are covered by frame 74, so 80 steps reach the steady state.
    for (int i = 0; i < 80; ++i) step();
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(previous->entries.size());
    }
    // The cell count reaches 721 only once each cell has been refreshed, so this also proves the
    // warm-up was long enough.
    if (previous->entries.size() != size_t(kSoldiers) || previous->cells.size() != 721)
        state.SkipWithError("the peer frame did not hold every soldier and cell");
}
BENCHMARK(Frame_FlatMap)->Name("FightKnowledgeFrame/peer:boost_flat_map")->Unit(benchmark::kMicrosecond);

} // namespace
