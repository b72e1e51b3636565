// The job's world stages: the hexagonal grid around the focus, its cells' navigation points and
// whether a path leads from each to the focus. Only the refresh list's cells query navigation;
// the others carry the previous frame's records.
#include "gameplay/ai/fight_knowledge/fight_knowledge.h"

#include "core/memory/frame_stack.h"
#include "gameplay/pickups/pure/hex_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Set only where BuildGrid copied a record whose r and q both match. The two later stages take the
// previous frame's data for a cell only on this mark, so an unrefreshed cell built anew has no
// navigation or reach record this frame.
constexpr uint8_t kGridCarried = 1; // FkGridRecord.pad[0]: the previous record of this very cell

// Null for a missing table as for a missing key, so callers can probe a previous frame whose stage
// stopped early.
template <typename T> const T* ValueOf(const SortedIntMap* table, int32_t key) {
    if (table == nullptr) return nullptr;
    return static_cast<const T*>(SortedIntMap::ValueAt(table, SortedIntMap::Find(table, key)));
}

// With no refresh list, false for every key: nothing is queried and cells can only be carried
// over.
bool Refreshed(const FightKnowledgeFrame* f, int32_t key) {
    return f->refreshList != nullptr && SortedIntSet::Find(f->refreshList, key) >= 0;
}

const FightKnowledgeFrame* Previous(const FightKnowledgeFrame* f) {
    return f->previous;
}

// Steps between two cells from their axial offsets; the sum is even, so the halving is exact. For
// (2, -1): (2 + 1 + 1) / 2 = 2.
int32_t HexDistance(int32_t dr, int32_t dq) {
    return (std::abs(dr) + std::abs(dq) + std::abs(dr + dq)) / 2;
}

} // namespace

// Reads the refresh list and refresh state, so both must be filled before this stage runs.
void FightKnowledge_BuildGrid(FightKnowledgeFrame* f) {
    const int32_t n = f->settings.GridRadius, radius = n - 1;
    const int32_t total = FightKnowledge_CellCount(n);
    const float s = f->settings.CellSize;
    f->grid = FightKnowledge_NewMap(f, sizeof(FkGridRecord), total);
    if (f->grid == nullptr || total == 0) return;
    HexCell focus;
    HexGrid_CellFromPoint(&focus, f->focusPosition, s);
    struct Cell {
        int32_t key, r, q, distance;
    };
    // Taken after the grid map is allocated, so the restore at the end releases only the scratch
    // list. A table allocated between the two would be lost with it.
    FrameStackBookmark mark = FrameStackBookmark_Take(&f->stack);
    auto* list = static_cast<Cell*>(FightKnowledge_Alloc(f, sizeof(Cell) * size_t(total), 16));
    if (list == nullptr) return;
    int32_t count = 0;
    for (int32_t dr = -radius; dr <= radius; ++dr)
        for (int32_t dq = std::max(-radius, -dr - radius); dq <= std::min(radius, -dr + radius); ++dq) {
            const int32_t r = focus.c0 + dr, q = focus.c1 + dq;
            list[count++] = {FightKnowledge_CellKey(r, q), r, q, HexDistance(dr, dq)};
        }
    std::sort(list, list + count, [](const Cell& a, const Cell& b) { return a.key < b.key; });
    const FightKnowledgeFrame* p = Previous(f);
    for (int32_t i = 0; i < count; ++i) {
        const Cell& c = list[i];
        auto* g = static_cast<FkGridRecord*>(SortedIntMap::Insert(f->grid, c.key));
        if (g == nullptr) break;
        const FkGridRecord* old = p != nullptr ? ValueOf<FkGridRecord>(p->grid, c.key) : nullptr;
        // A key names a cell only modulo 256: after a long jump the record of another cell may sit
        // under it, and its navigation data are not this cell's.
        if (!Refreshed(f, c.key) && old != nullptr && old->r == c.r && old->q == c.q) {
            *g = *old;
            // Must follow the copy: a record made new last frame still holds 0 here. The copied
            // centre height and distance stay those of the frame that made it, even if the focus
            // has moved.
            g->pad[0] = kGridCarried;
            continue;
        }
        std::memset(g, 0, sizeof *g);
        HexGrid_CellCentre(&g->centre, HexCell{c.r, c.q}, s, Vec4_GetY(f->focusPosition));
        g->centre = Vec4_WithW(g->centre, 0.0f);
        g->key = c.key;
        g->r = int16_t(c.r);
        g->q = int16_t(c.q);
        g->distance = uint16_t(c.distance);
        if (old != nullptr && !Refreshed(f, c.key) && f->refreshState != nullptr) {
            // The stale cell waits for the refresh as a new one would.
            const int32_t at = SortedIntMap::Find(f->refreshState, c.key);
            if (auto* state = static_cast<FkRefreshState*>(SortedIntMap::ValueAt(f->refreshState, at)))
                *state = FkRefreshState{0, 1};
        }
    }
    FrameStackBookmark_Restore(&mark);
}

void FightKnowledge_ProjectCells(FightKnowledgeFrame* f) {
    if (f->grid == nullptr) return;
    // One slot per grid cell is enough, as each key is inserted at most once; the inserts below
    // rely on that.
    f->cells = FightKnowledge_NewMap(f, sizeof(FkCellRecord), f->grid->count);
    if (f->cells == nullptr) return;
    const FightKnowledgeFrame* p = Previous(f);
    const wypNavQueryFilter filter(0x8077, 0, 0x00FE, 0);
    for (int32_t i = 0; i < f->grid->count; ++i) {
        const auto* g = static_cast<const FkGridRecord*>(SortedIntMap::ValueAt(f->grid, i));
        if (Refreshed(f, g->key)) {
            const NavMeshLocation at = FightKnowledge_NearestPoint(g->centre, Vec4_Set(0, 5, 0, 0), filter);
            auto* c = static_cast<FkCellRecord*>(SortedIntMap::Insert(f->cells, g->key));
            std::memset(c, 0, sizeof *c);
            const float dx = at.x - Vec4_GetX(g->centre), dy = at.y - Vec4_GetY(g->centre),
                        dz = at.z - Vec4_GetZ(g->centre);
            // The point must lie almost straight above or below the centre: 0.04 m off in x is
            // accepted, 0.06 m is not. A rejected cell keeps polygon 0 and its own centre as
            // position.
            if (at.polygon != 0 && std::fabs(dx) <= 0.05f && std::fabs(dy) <= 5.0f &&
                std::fabs(dz) <= 0.05f) {
                c->position = Vec4_Set(at.x, at.y, at.z, 1.0f);
                c->polygon = at.polygon;
                c->graph = at.graph;
            } else {
                c->position = g->centre;
            }
        } else if (g->pad[0] == kGridCarried && p != nullptr) {
            if (const FkCellRecord* old = ValueOf<FkCellRecord>(p->cells, g->key))
                *static_cast<FkCellRecord*>(SortedIntMap::Insert(f->cells, g->key)) = *old;
        }
    }
}

void FightKnowledge_TestReachability(FightKnowledgeFrame* f, const wypNavQueryFilter& pathFilter) {
    if (f->cells == nullptr) return;
    f->reach = FightKnowledge_NewMap(f, sizeof(FkReachRecord), f->cells->count);
    if (f->reach == nullptr) return;
    const FightKnowledgeFrame* p = Previous(f);
    for (int32_t i = 0; i < f->cells->count; ++i) {
        const int32_t key = SortedIntMap::KeyAt(f->cells, i);
        const auto* c = static_cast<const FkCellRecord*>(SortedIntMap::ValueAt(f->cells, i));
        // Such a cell gets no reach record at all, rather than one saying unreachable.
        if (c->polygon == 0) continue;
        const FkGridRecord* g = ValueOf<FkGridRecord>(f->grid, key);
        if (Refreshed(f, key)) {
            // The focus's own cell needs no path, even when the focus has no navigation polygon;
            // without that polygon every other refreshed cell is unreachable. The distance is
            // current here because BuildGrid never carries a refreshed cell.
            uint8_t reachable = g->distance == 0 ? 1 : 0;
            if (reachable == 0 && f->focusNav.polygon != 0) {
                NavMeshLocation from;
                from.SetPosition(c->position);
                from.polygon = c->polygon;
                from.graph = c->graph;
                reachable = FightKnowledge_PathReaches(from, f->focusNav, pathFilter) ? 1 : 0;
            }
            auto* r = static_cast<FkReachRecord*>(SortedIntMap::Insert(f->reach, key));
            std::memset(r, 0, sizeof *r);
            r->centre = g->centre;
            r->reachable = reachable;
        } else if (g->pad[0] == kGridCarried && p != nullptr) {
            if (const FkReachRecord* old = ValueOf<FkReachRecord>(p->reach, key))
                *static_cast<FkReachRecord*>(SortedIntMap::Insert(f->reach, key)) = *old;
        }
    }
}
