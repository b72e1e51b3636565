/*
 * Picks a good position for an AI around its hero and a path to it. BuildGrid lays 288 staggered
 * cells over the navigation mesh around the hero and flood-fills links between cells that a
 * straight walk can join. Evaluate then marks hostiles, multiplies filters into a weight for each
 * linked cell, and searches from the cell nearest the AI to the best one. TheaterOfOperations_Run
 * does both in that order on one shared data block and then clears the request. A cell's link bits
 * decide whether it takes part at all: without links it is neither scored, chosen nor walked
 * through.
 */
#include "gameplay/ai/encounter/theater_grid.h"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

float HorizontalDistance(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dz * dz);
}

// Squared form for finding the nearest cell or comparing with a squared limit, where the root
// would not change the outcome.
float HorizontalDistanceSq(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0];
    const float dz = a[2] - b[2];
    return dx * dx + dz * dz;
}

// Links come from the flood fill and go away in TheaterGrid_ExcludeTiles, so this one test covers
// both unreachable and excluded cells.
bool Usable(const TheaterCell& cell) {
    return cell.links != 0;
}

// Handle 0 stands for nobody and gives null, as does a handle missing from the list, so callers
// have to check the result.
const TheaterCreature* FindCreature(const TheaterJobWorld& world, uint64_t handle) {
    if (handle == 0) return nullptr;
    for (int32_t i = 0; i < world.creatureCount; ++i)
        if (world.creatures[i].handle == handle) return &world.creatures[i];
    return nullptr;
}

// The polygon's corners in world space (static meshes only: their tiles are in the world).
int32_t PolygonCorners(const dtNavMesh* mesh, dtPolyRef ref, float (&out)[DT_VERTS_PER_POLYGON * 3],
                       const dtMeshTile** tileOut, const dtPoly** polyOut) {
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    // Returns 0 for a missing mesh or a reference that no longer resolves, and leaves the outputs
    // unset in that case.
    if (mesh == nullptr || dtStatusFailed(mesh->getTileAndPolyByRef(ref, &tile, &poly))) return 0;
    // Off-mesh connections are not areas with corners to clip against, so they are refused.
    if (poly->getType() != DT_POLYTYPE_GROUND) return 0;
    const int32_t n = poly->vertCount;
    for (int32_t i = 0; i < n; ++i)
        std::memcpy(&out[i * 3], &tile->verts[poly->verts[i] * 3], 3 * sizeof(float));
    *tileOut = tile;
    *polyOut = poly;
    return n;
}

// Blends weight w towards w * value. k is 1 at the zone's centre and 0 at its rim. Mode 0 ignores
// k, mode 1 is linear, mode 2 squares k, and other modes leave w as it is. With k = 0.5 and value
// = 0.2, mode 1 gives w * (0.5 + 0.1) = 0.6 w and mode 2 gives w * (0.75 + 0.05) = 0.8 w.
float Falloff(float k, int32_t mode, float value, float w, bool* applied) {
    *applied = true;
    if (mode == 0) return w * value;
    if (mode == 2) k *= k;
    if (mode != 1 && mode != 2) {
        *applied = false;
        return w;
    }
    if (k < 0.0f) k = 0.0f;
    if (k > 1.0f) k = 1.0f;
    return w * (1.0f - k + k * value);
}

// Bell curve of height 1 at x = 0. The variance divides x squared directly, without a factor of 2:
// with variance 4 and x = 2 the result is exp(-1), about 0.37.
float Gauss(float x, float variance) {
    // A zero variance is a filter that passes nothing off its centre.
    if (!(variance > 0.0f)) return x == 0.0f ? 1.0f : 0.0f;
    return std::exp(-(x * x) / variance);
}

// Convex hull in x/z by the monotone chain, closed by repeating its first point.
int32_t ConvexHullXZ(float (*points)[3], int32_t count, float (*out)[3]) {
    // Sorts the caller's points in place, so their order afterwards differs from the order they
    // were added in.
    if (count <= 0) return 0;
    // Insertion sort by x, then z: at most 32 points.
    for (int32_t i = 1; i < count; ++i)
        for (int32_t j = i; j > 0; --j) {
            const bool less = points[j][0] < points[j - 1][0] ||
                              (points[j][0] == points[j - 1][0] && points[j][2] < points[j - 1][2]);
            if (!less) break;
            for (int32_t k = 0; k < 3; ++k) std::swap(points[j][k], points[j - 1][k]);
        }
    // Positive for a left turn from o through a to b in x/z. Both chains drop points on a cross
    // product of 0 as well, so points along a straight edge do not stay as corners.
    auto cross = [](const float* o, const float* a, const float* b) {
        return (a[0] - o[0]) * (b[2] - o[2]) - (a[2] - o[2]) * (b[0] - o[0]);
    };
    // Room for both chains plus the closing point: 65 entries at 32 points.
    float hull[2 * kTheaterZonePoints + 1][3];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        while (n >= 2 && cross(hull[n - 2], hull[n - 1], points[i]) <= 0.0f) --n;
        std::memcpy(hull[n++], points[i], sizeof hull[0]);
    }
    // The way back over the sorted points. The limit n + 1 keeps this pass from removing corners
    // of the first chain. Two points end as A, B, A, three entries, and a triangle as four, which
    // is why callers ask for at least four before they test for inside.
    for (int32_t i = count - 2, lower = n + 1; i >= 0; --i) {
        while (n >= lower && cross(hull[n - 2], hull[n - 1], points[i]) <= 0.0f) --n;
        std::memcpy(hull[n++], points[i], sizeof hull[0]);
    }
    // The chain ends on its first point: the closing point.
    if (count == 1) n = 1;
    for (int32_t i = 0; i < n; ++i) std::memcpy(out[i], hull[i], sizeof hull[0]);
    return n;
}

// Counts the edges to the right of p and flips on each. An edge counts when exactly one of its
// ends has a z above p's, so a corner shared by two edges is not counted twice, and an edge of
// constant z never reaches the division. The repeated closing point adds a zero-length edge, which
// this rule ignores.
bool PointInPolygonXZ(const float (*outline)[3], int32_t count, const float p[3]) {
    bool inside = false;
    for (int32_t i = 0, j = count - 1; i < count; j = i++) {
        const float* a = outline[i];
        const float* b = outline[j];
        if (((a[2] > p[2]) != (b[2] > p[2])) && (p[0] < (b[0] - a[0]) * (p[2] - a[2]) / (b[2] - a[2]) + a[0]))
            inside = !inside;
    }
    return inside;
}

// 1: the closest point lies inside an edge, 2: at an edge's end, 0: no edge.
int32_t ClosestPointOnOutlineXZ(const float (*outline)[3], int32_t count, const float p[3], float* distance) {
    // An outline of one point has no edge: the result is 0 and the distance stays FLT_MAX, so
    // Score measures that case by itself.
    int32_t kind = 0;
    float best = FLT_MAX;
    for (int32_t i = 0; i + 1 < count; ++i) {
        const float* a = outline[i];
        const float* b = outline[i + 1];
        const float ex = b[0] - a[0];
        const float ez = b[2] - a[2];
        const float length = ex * ex + ez * ez;
        // Position of p's projection along the edge, 0 at a and 1 at b. A zero-length edge gets 0
        // and so counts as an end point.
        float t = length > 0.0f ? ((p[0] - a[0]) * ex + (p[2] - a[2]) * ez) / length : 0.0f;
        int32_t here = 1;
        if (t <= 0.0f) t = 0.0f, here = 2;
        if (t >= 1.0f) t = 1.0f, here = 2;
        const float dx = a[0] + ex * t - p[0];
        const float dz = a[2] + ez * t - p[2];
        const float d = std::sqrt(dx * dx + dz * dz);
        if (d < best) best = d, kind = here;
    }
    *distance = best;
    return kind;
}

} // namespace

// Starts with no grid, no request and no remembered cell. The fourth component of a position holds
// the cell scale, set to 1 until TheaterGrid_Layout writes the real one.
void TheaterOfOperationsData_Init(TheaterOfOperationsData* data) {
    std::memset(data, 0, sizeof *data);
    for (TheaterCell& cell : data->cells) cell.position[3] = 1.0f;
}

// Directions go round in steps of 45 degrees: 0 is -z, 2 is +x, 4 is +z and 6 is -x, each 4 s
// away, and the odd ones are the diagonals between them, 2 s on each axis. Odd columns are shifted
// by half a row in x, so a diagonal stays in the same row for one column parity and changes row
// for the other.
int32_t TheaterGrid_Neighbour(int32_t cell, int32_t d) {
    if (cell < 0 || cell >= kTheaterCells) return -1;
    const int32_t c = cell % kTheaterColumns;
    const bool odd = (c & 1) != 0;
    int32_t n = -1;
    switch (d & 7) {
    case 0:
        // The column guard stops the index from slipping into another row: cell 120 is column 0 of
        // row 5, and 120 - 2 = 118 would be column 22 of row 4.
        n = c >= 2 ? cell - 2 : -1;
        break;
    case 1:
        n = c >= 1 ? (odd ? cell + 23 : cell - 1) : -1;
        break;
    case 2:
        n = cell + 24;
        break;
    case 3:
        n = c <= 22 ? (odd ? cell + 25 : cell + 1) : -1;
        break;
    case 4:
        n = c <= 21 ? cell + 2 : -1;
        break;
    case 5:
        n = c <= 22 ? (odd ? cell + 1 : cell - 23) : -1;
        break;
    case 6:
        n = cell - 24;
        break;
    default:
        n = c >= 1 ? (odd ? cell - 1 : cell - 25) : -1;
        break;
    }
    // Steps past the first or last row leave the index range and are caught here, so the cases
    // guard columns alone.
    return n >= 0 && n < kTheaterCells ? n : -1;
}

// Turns a world position into the hexagon that holds it and packs that hexagon's two coordinates
// into 16 bits. The key depends on position and scale, not on the cell index, so Evaluate can find
// last run's cell again after the grid has moved with the hero.
uint32_t TheaterGrid_HexKey(float x, float z, float s) {
    const float xs = x - 0.5f;
    const float zs = z - 0.5f;
    const float q = (std::sqrt(3.0f) / 3.0f * xs - zs / 3.0f) / s;
    const float r = (2.0f / 3.0f * zs) / s;
    // The three hexagon coordinates sum to 0, which the rounding below has to preserve.
    const float third = -q - r;
    float rq = std::floor(q + 0.5f);
    float rr = std::floor(r + 0.5f);
    const float rt = std::floor(third + 0.5f);
    const float dq = std::fabs(rq - q);
    const float dr = std::fabs(rr - r);
    const float dt = std::fabs(rt - third);
    // Rounding each coordinate by itself can break the zero sum, so the one with the largest
    // rounding error is rebuilt from the other two. The third is not part of the key, so nothing
    // needs doing when it has the largest error.
    if (dq > dr && dq > dt)
        rq = -rr - rt;
    else if (dr > dt)
        rr = -rq - rt;
    const int32_t first = static_cast<int32_t>(rr);
    const int32_t second = static_cast<int32_t>(rq);
    // Negative coordinates wrap into a byte: first = -1 and second = 2 give 0xFF02. Keys repeat
    // for hexagons 256 steps apart.
    return (static_cast<uint32_t>(first) & 0xFFu) * 256u + (static_cast<uint32_t>(second) & 0xFFu);
}

// Resets all cells and places them, returning the cell nearest to p or -1. Old links, polygons,
// flags and weights are lost, so marking and linking have to come afterwards.
int32_t TheaterGrid_Layout(float s, TheaterCell* cells, uint32_t* keys, const float p[3], float x0, float z0,
                           float height) {
    std::memset(cells, 0, sizeof(TheaterCell) * kTheaterCells);
    std::memset(keys, 0, sizeof(uint32_t) * kTheaterCells);
    int32_t nearest = -1;
    // A squared limit: the nearest cell centre must be less than 30 units from p.
    float best = 900.0f;
    for (int32_t i = 0; i < kTheaterCells; ++i) {
        const int32_t row = i / kTheaterColumns;
        const int32_t column = i % kTheaterColumns;
        TheaterCell& cell = cells[i];
        // Rows advance by 4 s in x and columns by 2 s in z, with odd columns 2 s further in x. At
        // s = 1, cell 25 (row 1, column 1) lies at x0 + 6, z0 + 2.
        cell.position[0] = x0 + s * static_cast<float>(4 * row + ((column & 1) != 0 ? 2 : 0));
        cell.position[1] = 0.0f;
        cell.position[2] = z0 + s * static_cast<float>(2 * column);
        cell.position[3] = s;
        cell.height = height;
        // A far starting value that MarkHostiles lowers to the nearest hostile's distance.
        cell.enemyDistance = 4000.0f;
        keys[i] = TheaterGrid_HexKey(cell.position[0], cell.position[2], s);
        const float d = HorizontalDistanceSq(cell.position, p);
        if (d < best) best = d, nearest = i;
    }
    return nearest;
}

// Marks cells up to and including the radius. It adds a bit to the flags, so it has to run after
// the layout has zeroed them.
void TheaterGrid_MarkHeroTiles(const float point[3], TheaterCell* cells, float radius) {
    for (int32_t i = 0; i < kTheaterCells; ++i)
        if (HorizontalDistance(cells[i].position, point) <= radius) cells[i].flags |= kTheaterHeroTile;
}

bool NavPoly_ClipSegment(const float* v, int32_t n, const float start[3], const float end[3], NavClip* out) {
    constexpr float kEps = 1e-8f;
    out->tEnter = 0.0f;
    out->tExit = 1.0f;
    out->enterEdge = out->exitEdge = -1;
    const float dir[2] = {end[0] - start[0], end[2] - start[2]};
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const float edge[2] = {v[i * 3] - v[j * 3], v[i * 3 + 2] - v[j * 3 + 2]};
        const float diff[2] = {start[0] - v[j * 3], start[2] - v[j * 3 + 2]};
        const float num = edge[1] * diff[0] - edge[0] * diff[1];
        const float den = dir[1] * edge[0] - dir[0] * edge[1];
        if (std::fabs(den) < kEps) {
            if (num < 0.0f) return false; // parallel and outside this edge
            continue;
        }
        const float t = num / den;
        if (den < 0.0f) {
            // A negative den means the segment crosses this edge inwards, a positive one outwards.
            // The comparisons are strict, so a segment that ends exactly on an edge keeps exitEdge
            // at -1 and counts as ending inside.
            if (t > out->tEnter) out->tEnter = t, out->enterEdge = j;
        } else if (t < out->tExit) {
            out->tExit = t, out->exitEdge = j;
        }
        if (out->tEnter > out->tExit) return false;
    }
    return true;
}

float NavPoly_SampleHeight(const float* v, int32_t n, const float point[3]) {
    // Detour polygons have up to six corners: fan (0, i, i + 1) over all of them.
    for (int32_t i = 1; i + 1 < n; ++i) {
        const float* a = &v[0];
        const float* b = &v[i * 3];
        const float* c = &v[(i + 1) * 3];
        const float v0[2] = {c[0] - a[0], c[2] - a[2]};
        const float v1[2] = {b[0] - a[0], b[2] - a[2]};
        const float v2[2] = {point[0] - a[0], point[2] - a[2]};
        const float d00 = v0[0] * v0[0] + v0[1] * v0[1];
        const float d01 = v0[0] * v1[0] + v0[1] * v1[1];
        const float d11 = v1[0] * v1[0] + v1[1] * v1[1];
        const float d20 = v2[0] * v0[0] + v2[1] * v0[1];
        const float d21 = v2[0] * v1[0] + v2[1] * v1[1];
        const float denom = d00 * d11 - d01 * d01;
        if (std::fabs(denom) < 1e-12f) continue; // zero area
        // u is the share of corner c and w the share of corner b; the first corner takes the rest.
        // The small tolerance keeps a point on a shared fan edge from being missed by both
        // triangles.
        const float u = (d11 * d20 - d01 * d21) / denom;
        const float w = (d00 * d21 - d01 * d20) / denom;
        if (u >= -1e-4f && w >= -1e-4f && u + w <= 1.0001f)
            return a[1] + u * (c[1] - a[1]) + w * (b[1] - a[1]);
    }
    // Also the answer for fewer than three corners and for a point outside the polygon.
    return 0.0f;
}

// Follows the straight line from polygon to polygon until one contains its end. A wall, a filtered
// neighbour or the step limit makes it fail. *endPolygon is updated on the way and may be set even
// on failure, so it counts only when the result is true.
bool NavPoly_WalkTo(const dtNavMesh* mesh, uint64_t from, const float start[3], const float end[3],
                    const dtQueryFilter& filter, uint64_t* endPolygon) {
    dtPolyRef current = static_cast<dtPolyRef>(from);
    // The limit ends walks that would otherwise keep passing between polygons, for example along a
    // shared corner.
    for (int32_t step = 0; step < kNavWalkSteps; ++step) {
        float corners[DT_VERTS_PER_POLYGON * 3];
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        const int32_t n = PolygonCorners(mesh, current, corners, &tile, &poly);
        if (n < 3) return false;
        NavClip clip;
        // The whole segment is clipped each time, not just its remainder, so tExit is always
        // measured from start.
        if (!NavPoly_ClipSegment(corners, n, start, end, &clip)) return false;
        *endPolygon = current;
        if (clip.exitEdge < 0) return true;
        // The crossing point along the exit edge, for links that cover part of a tile border.
        const float* va = &corners[clip.exitEdge * 3];
        const float* vb = &corners[((clip.exitEdge + 1) % n) * 3];
        const float cx = start[0] + (end[0] - start[0]) * clip.tExit;
        const float cz = start[2] + (end[2] - start[2]) * clip.tExit;
        const float ex = vb[0] - va[0];
        const float ez = vb[2] - va[2];
        const float length = ex * ex + ez * ez;
        // Where the crossing lies on the exit edge, from 0 at its first corner to 1 at its second.
        const float along = length > 0.0f ? ((cx - va[0]) * ex + (cz - va[2]) * ez) / length : 0.0f;
        dtPolyRef next = 0;
        for (unsigned int k = poly->firstLink; k != DT_NULL_LINK; k = tile->links[k].next) {
            const dtLink& link = tile->links[k];
            if (link.edge != clip.exitEdge || link.ref == 0) continue;
            // On a tile border one edge can have several neighbours, each covering a part given in
            // 1/255 steps. A link with bmin 0 and bmax 127 serves crossings up to about 0.498.
            // Side 0xFF marks a link within the tile, which covers the full edge.
            if (link.side != 0xFF && (link.bmin != 0 || link.bmax != 255)) {
                const float lo = static_cast<float>(link.bmin) / 255.0f;
                const float hi = static_cast<float>(link.bmax) / 255.0f;
                if (along < lo || along > hi) continue;
            }
            const dtMeshTile* nextTile = nullptr;
            const dtPoly* nextPoly = nullptr;
            mesh->getTileAndPolyByRefUnsafe(link.ref, &nextTile, &nextPoly);
            // The filter's own test is inline in the library: the same flag rule here.
            if ((nextPoly->flags & filter.getIncludeFlags()) == 0 ||
                (nextPoly->flags & filter.getExcludeFlags()) != 0)
                continue;
            next = link.ref;
            break;
        }
        // No passable neighbour at the crossing: the line runs into a border.
        if (next == 0) return false;
        current = next;
    }
    return false;
}

// Breadth-first walk outward from start, which must already have its polygon and mesh. Cells
// receive a polygon, a height and links as they are reached; those never reached keep no links and
// drop out of all later steps.
void TheaterGrid_FloodFill(TheaterCell* cells, int32_t start, const dtQueryFilter& filter) {
    if (start < 0 || start >= kTheaterCells) return;
    float points[kTheaterCells][3];
    for (int32_t i = 0; i < kTheaterCells; ++i) {
        points[i][0] = cells[i].position[0];
        points[i][1] = cells[i].height;
        points[i][2] = cells[i].position[2];
    }
    // Each cell is queued at most once, so 288 entries never overflow.
    int32_t queue[kTheaterCells];
    bool queued[kTheaterCells] = {};
    int32_t head = 0;
    int32_t tail = 0;
    queue[tail++] = start;
    queued[start] = true;
    while (head < tail) {
        const int32_t i = queue[head++];
        TheaterCell& cell = cells[i];
        cell.flags |= kTheaterVisited;
        if (cell.polygon == 0) continue;
        for (int32_t d = 0; d < 8; ++d) {
            const int32_t n = TheaterGrid_Neighbour(i, d);
            // The link may already have been set from the other side, so that pair needs no second
            // walk.
            if (n < 0 || (cell.links & (1u << d)) != 0) continue;
            uint64_t reached = 0;
            if (!NavPoly_WalkTo(cell.mesh, cell.polygon, points[i], points[n], filter, &reached)) continue;
            TheaterCell& other = cells[n];
            // The first walk to arrive decides the cell's polygon, mesh and ground height. Later
            // arrivals must end in the same polygon to be linked.
            if (other.polygon == 0) {
                other.polygon = reached;
                other.mesh = cell.mesh;
                float corners[DT_VERTS_PER_POLYGON * 3];
                const dtMeshTile* tile = nullptr;
                const dtPoly* poly = nullptr;
                const int32_t count =
                    PolygonCorners(cell.mesh, static_cast<dtPolyRef>(reached), corners, &tile, &poly);
                other.height = NavPoly_SampleHeight(corners, count, points[n]);
                points[n][1] = other.height;
            } else if (other.polygon != reached) {
                continue; // reached through another polygon: the pair stays apart
            }
            if ((other.flags & kTheaterVisited) == 0 && other.links == 0 && !queued[n]) {
                queue[tail++] = n;
                queued[n] = true;
            }
            // One successful walk sets both bits, which keeps links symmetric. Path search and
            // exclusion both rely on that.
            other.links |= static_cast<uint8_t>(1u << TheaterGrid_Opposite(d));
            cell.links |= static_cast<uint8_t>(1u << d);
        }
    }
}

// The cell's own weight with the influence zones applied on top, in list order. The cell is not
// changed, so zones can move without a new score. One zone can apply both its cone and its circle,
// the second working on the result of the first.
float TheaterCell_GetWeight(const TheaterCell& cell, const TheaterInfluence* influences, int32_t count) {
    float w = cell.weight;
    for (int32_t i = 0; i < count; ++i) {
        const TheaterInfluence& zone = influences[i];
        if (!zone.coneEnabled && !zone.circleEnabled) continue;
        const float c = HorizontalDistance(cell.position, zone.position);
        bool applied;
        if (zone.coneEnabled && c < zone.coneRadius && zone.coneRadius > 0.0f) {
            const float dx = cell.position[0] - zone.position[0];
            const float dz = cell.position[2] - zone.position[2];
            const float length = std::sqrt(dx * dx + dz * dz);
            // A cell exactly at the zone's position has no direction and counts as straight ahead.
            const float dot = length > 0.0f ? (dx * zone.facing[0] + dz * zone.facing[2]) / length : 1.0f;
            // coneAngle is the full opening in degrees, so dividing by 360 gives half of it in
            // radians: 90 becomes 0.785, whose cosine is 0.707.
            if (dot > std::cos(zone.coneAngle * 3.14159265f / 360.0f))
                w = Falloff((zone.coneRadius - c) / zone.coneRadius, zone.coneMode, zone.coneValue, w,
                            &applied);
        }
        if (zone.circleEnabled && c < zone.circleRadius && zone.circleRadius > 0.0f)
            w = Falloff((zone.circleRadius - c) / zone.circleRadius, zone.circleMode, zone.circleValue, w,
                        &applied);
    }
    return w;
}

// Takes enemy or hero tiles out of the grid by cutting their links. Marks must be complete before
// this runs. A neighbour that loses its last link this way becomes unusable too.
void TheaterGrid_ExcludeTiles(TheaterCell* cells, bool ignoreEnemyTiles, bool ignoreHeroTile) {
    if (!ignoreEnemyTiles && !ignoreHeroTile) return;
    for (int32_t i = 0; i < kTheaterCells; ++i) {
        TheaterCell& cell = cells[i];
        if (!Usable(cell)) continue;
        const bool drop = ((cell.flags & kTheaterEnemyTile) != 0 && ignoreEnemyTiles) ||
                          ((cell.flags & kTheaterHeroTile) != 0 && ignoreHeroTile);
        if (!drop) continue;
        for (int32_t d = 0; d < 8; ++d) {
            const int32_t n = TheaterGrid_Neighbour(i, d);
            // Clears the neighbour's bit that points back here, so that no link leads into the
            // dropped cell.
            if (n >= 0) cells[n].links &= static_cast<uint8_t>(~(1u << TheaterGrid_Opposite(d)));
        }
        cell.links = 0;
    }
}

// Collects the highest-weighted usable cells, best one last. The minimum is taken over all usable
// cells, not just the kept ones, and stays FLT_MAX if there are none. Weights 0.2, 0.9 and 0.5 are
// stored as keys -0.2, -0.5 and -0.9.
void TheaterGrid_TopCells(const TheaterCell* cells, const TheaterInfluence* influences,
                          int32_t influenceCount, TheaterCandidates* candidates, float* minimum) {
    candidates->count = 0;
    *minimum = FLT_MAX;
    for (int32_t i = 0; i < kTheaterCells; ++i) {
        if (!Usable(cells[i])) continue;
        const float weight = TheaterCell_GetWeight(cells[i], influences, influenceCount);
        if (weight < *minimum) *minimum = weight;
        const float key = -weight;
        // Kept in descending key order: the best (lowest key) cell is the last entry.
        if (candidates->count == kTheaterCandidates) {
            // Entry 0 is the worst one kept. A cell that merely equals it does not replace it.
            if (!(key < candidates->key[0])) continue;
            for (int32_t k = 1; k < kTheaterCandidates; ++k) {
                candidates->key[k - 1] = candidates->key[k];
                candidates->cell[k - 1] = candidates->cell[k];
            }
            --candidates->count;
        }
        // Binary search for the place in descending order. A new key goes in front of equal ones,
        // so among equally good cells the one with the lowest index stays last and is used as the
        // goal.
        int32_t lo = 0;
        int32_t hi = candidates->count;
        while (lo < hi) {
            const int32_t mid = (lo + hi) / 2;
            if (candidates->key[mid] > key)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (int32_t k = candidates->count; k > lo; --k) {
            candidates->key[k] = candidates->key[k - 1];
            candidates->cell[k] = candidates->cell[k - 1];
        }
        candidates->key[lo] = key;
        candidates->cell[lo] = i;
        ++candidates->count;
    }
}

// A* search over the links, from the usable cell nearest self to the best candidate. Cost is
// distance plus a penalty for low-weighted cells. Returns 1 and a list of cells ended by -1, or 0
// if there is no route.
uint32_t TheaterGrid_FindPath(const float self[3], const TheaterCell* cells,
                              const TheaterInfluence* influences, int32_t influenceCount,
                              const TheaterCandidates& candidates, int32_t (&path)[kTheaterPathPoints],
                              int32_t* startCell, float minimum, float pathingWeight) {
    // Set before the early returns, so that the caller sees an empty path after a failure.
    path[0] = -1;
    *startCell = -1;
    float scale = 1.0f;
    if (candidates.count > 0) {
        const float best = -candidates.key[candidates.count - 1];
        // All weights are practically equal, so no position is worth moving to, and the scale
        // would divide by almost zero. startCell stays -1 here.
        if (best - minimum < 1e-5f) return 0;
        scale = 1.0f / (best - minimum);
    }
    int32_t start = -1;
    float nearest = FLT_MAX;
    for (int32_t i = 0; i < kTheaterCells; ++i) {
        if (!Usable(cells[i])) continue;
        const float d = HorizontalDistanceSq(cells[i].position, self);
        if (d < nearest) nearest = d, start = i;
    }
    *startCell = start;
    if (start < 0) return 0;
    // Without candidates the goal is the start itself, and the path is that single cell.
    const int32_t goal = candidates.count > 0 ? candidates.cell[candidates.count - 1] : start;
    float g[kTheaterCells];
    float f[kTheaterCells];
    int32_t parent[kTheaterCells];
    bool closed[kTheaterCells];
    for (int32_t i = 0; i < kTheaterCells; ++i) g[i] = f[i] = FLT_MAX, parent[i] = -1, closed[i] = false;
    g[start] = f[start] = 0.0f;
    int32_t current = start;
    while (current != goal) {
        closed[current] = true;
        // f below FLT_MAX marks a cell as waiting to be visited, so resetting it takes the current
        // cell off that list.
        f[current] = FLT_MAX;
        for (int32_t d = 0; d < 8; ++d) {
            if ((cells[current].links & (1u << d)) == 0) continue;
            const int32_t n = TheaterGrid_Neighbour(current, d);
            if (n < 0) continue;
            // As tuned: m = 1 - (w * C - minimum), not the normalised (w - minimum) * C.
            const float m =
                1.0f - (TheaterCell_GetWeight(cells[n], influences, influenceCount) * scale - minimum);
            // The tenth power keeps the penalty small except on poor cells. With scale 1 and
            // minimum 0, a weight of 1 costs nothing extra, 0.5 costs about 0.001 and 0 costs the
            // full pathingWeight. The even power also keeps the penalty from going negative.
            const float m2 = m * m;
            const float m4 = m2 * m2;
            const float m10 = m4 * m4 * m2;
            const float cost = g[current] + m10 * pathingWeight +
                               HorizontalDistance(cells[current].position, cells[n].position);
            const bool reached = closed[n] || f[n] < FLT_MAX;
            if (reached && !(cost < g[n])) continue;
            closed[n] = false; // a closed cell reached more cheaply opens again
            g[n] = cost;
            parent[n] = current;
            f[n] = cost + HorizontalDistance(cells[n].position, cells[goal].position);
        }
        int32_t next = -1;
        float bestF = FLT_MAX;
        for (int32_t i = 0; i < kTheaterCells; ++i)
            if (!closed[i] && f[i] < bestF) bestF = f[i], next = i;
        // Nothing is left to visit, so the goal cannot be reached over links.
        if (next < 0) return 0;
        current = next;
    }
    // Up to 23 parents back from the goal; the last one followed (the start) is left out.
    int32_t chain[kTheaterPathPoints];
    int32_t count = 0;
    // For start S and route S, A, B, goal G the chain is B, A, S. Skipping its last entry and
    // reversing gives A, B, then G. A route longer than the chain keeps its goal end.
    for (int32_t at = parent[goal]; at >= 0 && count < 23; at = parent[at]) chain[count++] = at;
    int32_t written = 0;
    for (int32_t k = count - 2; k >= 0; --k) path[written++] = chain[k];
    path[written++] = goal;
    path[written] = -1;
    return 1;
}

// Lays out and links a new grid around the hero. Without a hero or parameters the old grid is left
// untouched. It has to run before Evaluate, which builds on the cell distances, flags and links
// set here.
void TheaterOfOperations_BuildGrid(const TheaterJobWorld& world, TheaterOfOperationsData* data) {
    const TheaterCreature* hero = FindCreature(world, data->target);
    if (hero == nullptr || data->params == nullptr) return;
    const tTheaterOfOperationsParameters& params = *data->params;
    const TheaterNavPoint at =
        world.nearestPoint != nullptr ? world.nearestPoint(hero->position, world.user) : TheaterNavPoint{};
    // The hero is off the mesh: old weights and the low four flag bits are wiped, while the
    // layout, links and gridValid stay as they were.
    if (!at.found || at.polygon == 0) {
        for (TheaterCell& cell : data->cells) {
            cell.flags &= static_cast<uint8_t>(~0x0Fu);
            cell.weight = 0.0f;
        }
        return;
    }
    const float s = params.TheaterScale > 0.0f ? params.TheaterScale : 1.0f;
    // The origin snaps to multiples of 4 s, so cells keep their world positions while the hero
    // moves within one step: at s = 1, x from 8 up to 12 gives -16. Subtracting 24 s puts the hero
    // near the middle of the 48 s wide grid.
    const float x0 = std::trunc(at.point[0] / (4.0f * s)) * 4.0f * s - 24.0f * s;
    const float z0 = std::trunc(at.point[2] / (4.0f * s)) * 4.0f * s - 24.0f * s;
    const int32_t start = TheaterGrid_Layout(s, data->cells, data->cellKeys, at.point, x0, z0, at.point[1]);
    data->gridValid = start >= 0 ? 1 : 0;
    if (start < 0) return;
    TheaterCell& first = data->cells[start];
    // The start cell moves from its lattice position to the hero's point on the mesh, because the
    // fill has to begin at a point inside the known polygon. Its key still belongs to the lattice
    // position.
    first.position[0] = at.point[0];
    first.position[1] = at.point[1];
    first.position[2] = at.point[2];
    first.height = at.point[1];
    first.polygon = at.polygon;
    first.mesh = at.mesh;
    // Where the hero will be after the lead time: a velocity of 3 and a lead time of 0.5 shift the
    // marked area by 1.5.
    const float predicted[3] = {at.point[0] + hero->velocity[0] * params.HeroLeadTime, 0.0f,
                                at.point[2] + hero->velocity[2] * params.HeroLeadTime};
    TheaterGrid_MarkHeroTiles(predicted, data->cells, params.NearHeroDistance);
    // Without a filter no links are made, so no cell is usable afterwards.
    if (world.walkFilter != nullptr) TheaterGrid_FloodFill(data->cells, start, *world.walkFilter);
}

namespace {

// Points for the combat zone's hull, the hero first, and their running sum for the centroid.
struct Zone {
    float points[kTheaterZonePoints][3];
    int32_t count;
    float sum[3];
};

// For each hostile that passes the checks, lowers the cells' enemy distance, marks near cells and
// adds a hull point. enemyDistance can only go down here, so the layout's reset has to come first.
// The requesting AI is treated like the rest and can be one of the hostiles.
void MarkHostiles(const TheaterJobWorld& world, const tTheaterOfOperationsParameters& params,
                  const TheaterCreature& hero, const float heroPoint[3], TheaterCell* cells, Zone* zone) {
    const bool includeNotInCombat = (params.Flags & 1) != 0;
    const bool includeDead = (params.Flags & 2) != 0;
    const float exclude = params.ExcludeHostileDistance;
    for (int32_t i = 0; i < world.creatureCount; ++i) {
        const TheaterCreature& other = world.creatures[i];
        if (!other.hasBrain || other.handle == hero.handle) continue;
        if (!includeNotInCombat && other.combatTarget != hero.handle) continue;
        if (!includeDead && !(other.health > 0.0f)) continue;
        // Without the callback nobody counts as hostile, and the zone is the hero alone.
        if (world.isHostile == nullptr || !world.isHostile(hero.team, other.team, world.user)) continue;
        if (HorizontalDistanceSq(other.position, heroPoint) > exclude * exclude) continue;
        // Cells are measured against the predicted position, while the hull point below uses the
        // current one.
        const float q[3] = {other.position[0] + other.velocity[0] * params.EnemyLeadTime, 0.0f,
                            other.position[2] + other.velocity[2] * params.EnemyLeadTime};
        for (int32_t c = 0; c < kTheaterCells; ++c) {
            // Distance to the edge of the body, 0 for a cell underneath it.
            float n = HorizontalDistance(cells[c].position, q) - other.bodyRadius;
            if (n < 0.0f) n = 0.0f;
            if (n < cells[c].enemyDistance) cells[c].enemyDistance = n;
            if (n <= params.NearEnemyDistance) cells[c].flags |= kTheaterEnemyTile;
        }
        // Past 32 points a hostile still marks cells but adds no hull point.
        if (zone->count == kTheaterZonePoints) continue;
        zone->points[zone->count][0] = other.position[0];
        zone->points[zone->count][1] = 0.0f;
        zone->points[zone->count][2] = other.position[2];
        zone->sum[0] += other.position[0];
        zone->sum[2] += other.position[2];
        ++zone->count;
    }
}

// Gives each usable cell the product of the enabled filters, then stretches the weights to 0..1.
// As it is a product, one filter at 0 rules a cell out whatever the others say.
void Score(const TheaterJobWorld& world, const tTheaterOfOperationsParameters& params,
           const TheaterCreature& hero, const TheaterCreature* target, const float centroid[3],
           const float major[3], float front, TheaterCell* cells, const float heroPoint[3],
           const float selfPoint[3], const float (*outline)[3], int32_t outlineCount, const float minor[3]) {
    float maxWeight = 0.0f;
    float minWeight = 1.0f;
    float heroDir[3] = {0, 0, 0};
    if (params.UseHeroDirFilter) {
        float lx = params.HeroDirX;
        float lz = params.HeroDirZ;
        const float length = std::sqrt(lx * lx + lz * lz);
        if (length > 0.0f) lx /= length, lz /= length;
        // The direction is given in the hero's own axes and is turned into world space here. A
        // zero direction stays zero, so each cell then projects to 0.
        for (int32_t k = 0; k < 3; ++k) heroDir[k] = hero.axes[0][k] * lx + hero.axes[2][k] * lz;
    }
    float cameraDir[3] = {0, 0, -1};
    if (params.UseCameraDirFilter) {
        float lx = params.CameraDirX;
        float lz = params.CameraDirZ;
        const float length = std::sqrt(lx * lx + lz * lz);
        if (length > 0.0f) lx /= length, lz /= length;
        float c[3];
        for (int32_t k = 0; k < 3; ++k)
            c[k] = world.cameraRotation[0][k] * lx + world.cameraRotation[2][k] * lz;
        // The camera direction is flattened to the ground. When it points straight up or down
        // nothing is left, and the default -z stays.
        const float flat = std::sqrt(c[0] * c[0] + c[2] * c[2]);
        if (flat > 1e-15f) cameraDir[0] = c[0] / flat, cameraDir[1] = 0.0f, cameraDir[2] = c[2] / flat;
    }
    for (int32_t i = 0; i < kTheaterCells; ++i) {
        TheaterCell& cell = cells[i];
        if (!Usable(cell)) continue;
        cell.heroDistance = HorizontalDistance(cell.position, heroPoint);
        cell.selfDistance = HorizontalDistance(cell.position, selfPoint);
        if (target != nullptr && params.UseTargetDistanceFilter) {
            const float t[3] = {target->position[0], 0.0f, target->position[2]};
            const float dy = cell.position[1] - t[1];
            cell.targetDistance = std::sqrt(HorizontalDistanceSq(cell.position, t) + dy * dy);
        }
        // Zone bits are cleared first, so a second Evaluate on the same grid does not keep the old
        // zone.
        cell.flags &= static_cast<uint8_t>(~(kTheaterInZone | kTheaterNearZone | kTheaterZoneEdge));
        if (outlineCount >= 4 && PointInPolygonXZ(outline, outlineCount, cell.position)) {
            cell.flags |= kTheaterInZone | kTheaterNearZone | kTheaterZoneEdge;
        } else if (outlineCount > 0) {
            float d = FLT_MAX;
            (void)ClosestPointOnOutlineXZ(outline, outlineCount, cell.position, &d);
            // The closest-point search finds no edge in a one-point outline, so the distance to
            // that point is taken directly.
            if (outlineCount == 1) d = HorizontalDistance(cell.position, outline[0]);
            if (d < 1.0f) cell.flags |= kTheaterZoneEdge;
            if (d < params.NearCombatZoneDistance * params.NearCombatZoneDistance)
                cell.flags |= kTheaterNearZone;
        }
        float d = 1.0f;
        if (params.UseOffCameraFilter && world.sphereCulled != nullptr) {
            // A cell counts as off camera when a sphere of radius 0.5, centred 1.1 above its
            // ground height, is culled.
            const float centre[3] = {cell.position[0], cell.height + 1.1f, cell.position[2]};
            if (world.sphereCulled(centre, 0.5f, world.user)) d = params.OffCameraMultiplier;
        }
        if (params.UseCombatZoneFilter) {
            // Inside cells carry all three bits, so this order makes the innermost match decide
            // and applies one multiplier.
            if ((cell.flags & kTheaterInZone) != 0)
                d *= params.InCombatZoneMultiplier;
            else if ((cell.flags & kTheaterZoneEdge) != 0)
                d *= params.PenetratingCombatZoneMultiplier;
            else if ((cell.flags & kTheaterNearZone) != 0)
                d *= params.NearCombatZoneMultiplier;
        }
        if (params.UseEnemyDistanceFilter)
            d *= 1.0f - Gauss(cell.enemyDistance, params.EnemyDistanceFilterVariance);
        if (params.UseHeroDistanceFilter)
            d *=
                Gauss(cell.heroDistance - params.HeroDistanceFilterOffset, params.HeroDistanceFilterVariance);
        if (target != nullptr && params.UseTargetDistanceFilter)
            d *= Gauss(cell.targetDistance - params.TargetDistanceFilterOffset,
                       params.TargetDistanceFilterVariance);
        if (params.UseSelfDistanceFilter) d *= Gauss(cell.selfDistance, params.SelfDistanceFilterVariance);
        if (params.UseHeroDirFilter) {
            // Signed distance from the hero along the direction: positive ahead, negative behind.
            // The curve peaks where it equals the offset.
            const float dot = (cell.position[0] - heroPoint[0]) * heroDir[0] +
                              (cell.position[2] - heroPoint[2]) * heroDir[2];
            d *= Gauss(dot - params.HeroDirFilterOffset, params.HeroDirFilterVariance);
        }
        if (params.UseCameraDirFilter) {
            const float dot = (cell.position[0] - world.cameraPosition[0]) * cameraDir[0] +
                              (cell.position[2] - world.cameraPosition[2]) * cameraDir[2];
            d *= Gauss(dot - params.CameraDirFilterOffset, params.CameraDirFilterVariance);
        }
        if (params.UseCombatZoneAxisMajorFilter || params.UseCombatZoneAxisMinorFilter) {
            // The axes start at the front of the zone, the farthest point along the major axis,
            // rather than at the centroid. An offset of 0 therefore favours cells level with the
            // rearmost hostile as seen from the hero.
            const float fx = centroid[0] + major[0] * front;
            const float fz = centroid[2] + major[2] * front;
            const float rx = cell.position[0] - fx;
            const float rz = cell.position[2] - fz;
            if (params.UseCombatZoneAxisMajorFilter)
                d *= Gauss(rx * major[0] + rz * major[2] - params.CombatZoneAxisMajorFilterOffset,
                           params.CombatZoneAxisMajorFilterVariance);
            if (params.UseCombatZoneAxisMinorFilter)
                d *= Gauss(rx * minor[0] + rz * minor[2] - params.CombatZoneAxisMinorFilterOffset,
                           params.CombatZoneAxisMinorFilterVariance);
        }
        // An infinite or undefined weight would spoil the minimum and maximum, and through them
        // the other cells.
        if (!std::isfinite(d)) d = 0.0f;
        cell.weight = d;
        if (d > maxWeight) maxWeight = d;
        if (d < minWeight) minWeight = d;
    }
    // With weights from 0.2 to 0.7, a cell at 0.45 becomes 0.5. Equal weights are left as they
    // are, which avoids a division by zero.
    if (maxWeight - minWeight != 0.0f)
        for (int32_t i = 0; i < kTheaterCells; ++i)
            if (Usable(cells[i])) cells[i].weight = (cells[i].weight - minWeight) / (maxWeight - minWeight);
}

// The height comes from the caller, not from the cell, so a result point does not follow the
// ground under its cell.
void SetPoint(float (&out)[4], const TheaterCell& cell, float height, float w) {
    out[0] = cell.position[0];
    out[1] = height;
    out[2] = cell.position[2];
    out[3] = w;
}

} // namespace

// Scores the grid made by BuildGrid and writes position, path and flags to data->result. Flags are
// added and path points appended, so the result must be cleared beforehand, as Run does.
void TheaterOfOperations_Evaluate(const TheaterJobWorld& world, TheaterOfOperationsData* data) {
    if (data->params == nullptr) return;
    const tTheaterOfOperationsParameters& params = *data->params;
    const TheaterCreature* self = FindCreature(world, data->self);
    const TheaterCreature* hero = FindCreature(world, data->target);
    if (hero == nullptr) return;
    // An AI that is not in the list is treated as standing at the world origin.
    const float selfPoint[3] = {self != nullptr ? self->position[0] : 0.0f, 0.0f,
                                self != nullptr ? self->position[2] : 0.0f};
    const float heroPoint[3] = {hero->position[0], 0.0f, hero->position[2]};
    Zone zone{};
    std::memcpy(zone.points[0], heroPoint, sizeof heroPoint);
    zone.sum[0] = heroPoint[0];
    zone.sum[2] = heroPoint[2];
    zone.count = 1;
    MarkHostiles(world, params, *hero, heroPoint, data->cells, &zone);
    const float centroid[3] = {zone.sum[0] / static_cast<float>(zone.count), 0.0f,
                               zone.sum[2] / static_cast<float>(zone.count)};
    // The major axis runs from the hero to the centroid of the zone. With the hero alone both
    // coincide, and -z is used so that the axis still has length 1.
    float major[3] = {centroid[0] - heroPoint[0], 0.0f, centroid[2] - heroPoint[2]};
    const float majorSq = major[0] * major[0] + major[2] * major[2];
    if (majorSq <= 1e-30f)
        major[0] = 0.0f, major[2] = -1.0f;
    else
        major[0] /= std::sqrt(majorSq), major[2] /= std::sqrt(majorSq);
    const float minor[3] = {-major[2], 0.0f, major[0]};
    // Largest projection of a zone point on the major axis, measured from the centroid.
    float front = 0.0f;
    for (int32_t i = 0; i < zone.count; ++i) {
        const float dot =
            (zone.points[i][0] - centroid[0]) * major[0] + (zone.points[i][2] - centroid[2]) * major[2];
        if (dot > front) front = dot;
    }
    float outline[2 * kTheaterZonePoints + 1][3];
    const int32_t outlineCount = ConvexHullXZ(zone.points, zone.count, outline);

    const TheaterNavPoint at =
        world.nearestPoint != nullptr ? world.nearestPoint(hero->position, world.user) : TheaterNavPoint{};
    // Off the mesh or without a valid grid the result is left as it was, and the links stay
    // untouched.
    if (!at.found || at.polygon == 0 || data->gridValid == 0) return;
    const TheaterCreature* target = self != nullptr ? FindCreature(world, self->moveTarget) : nullptr;
    // Comes after MarkHostiles, which sets the enemy bits, and before Score, so that dropped cells
    // do not affect the normalisation.
    TheaterGrid_ExcludeTiles(data->cells, params.IgnoreEnemyTiles, params.IgnoreHeroTile);
    Score(world, params, *hero, target, centroid, major, front, data->cells, heroPoint, selfPoint, outline,
          outlineCount, minor);

    // Raises the cell that was the first step of the last path to at least the override weight,
    // matched by key because its index may have changed. A negative override turns this off.
    if (data->hasLast != 0 && params.StartPositionOverrideWeight >= 0.0f)
        for (int32_t i = 0; i < kTheaterCells; ++i) {
            TheaterCell& cell = data->cells[i];
            if (!Usable(cell) || data->cellKeys[i] != data->lastKey) continue;
            if (params.StartPositionOverrideWeight >
                TheaterCell_GetWeight(cell, world.influences, world.influenceCount))
                cell.weight = params.StartPositionOverrideWeight;
            break;
        }

    TheaterCandidates candidates{};
    float minimum = 0.0f;
    // A given goal replaces the ranking with the usable cell nearest to it. Its key of -1 stands
    // for weight 1, and with the minimum at 0 FindPath gets a scale of 1 and does not take the
    // grid for flat.
    if (data->useGoal != 0) {
        float best = FLT_MAX;
        for (int32_t i = 0; i < kTheaterCells; ++i) {
            if (!Usable(data->cells[i])) continue;
            const float d = HorizontalDistanceSq(data->cells[i].position, data->goal);
            if (d < best) best = d, candidates.cell[0] = i;
        }
        if (best < FLT_MAX) {
            candidates.key[0] = -1.0f;
            candidates.count = 1;
        }
    } else {
        TheaterGrid_TopCells(data->cells, world.influences, world.influenceCount, &candidates, &minimum);
    }
    int32_t path[kTheaterPathPoints];
    int32_t start = -1;
    const uint32_t found =
        TheaterGrid_FindPath(selfPoint, data->cells, world.influences, world.influenceCount, candidates, path,
                             &start, minimum, params.PathingWeightMultiplier);
    TheaterResult& result = data->result;
    // Weight of the cell the AI is in now, or 0 if the search found no start cell.
    result.CurrentValue =
        start >= 0 ? TheaterCell_GetWeight(data->cells[start], world.influences, world.influenceCount) : 0.0f;
    if ((found & 1) != 0 && candidates.count > 0 && path[0] >= 0) {
        const TheaterCell& first = data->cells[path[0]];
        // The first step of the path is the position to move to next, placed at the hero's height
        // with the cell scale as its fourth component.
        SetPoint(result.Position, first, hero->position[1], first.position[3]);
        result.flags |= kTheaterPositionSet;
        // Remembered for the override in the next run, so it survives when the request is cleared.
        data->lastKey = data->cellKeys[path[0]];
        data->hasLast = 1;
        const TheaterCell& last = data->cells[candidates.cell[candidates.count - 1]];
        SetPoint(result.FinalPosition, last, hero->position[1], last.position[3]);
        result.flags |= kTheaterFinalSet;
        result.FinalValue = TheaterCell_GetWeight(last, world.influences, world.influenceCount);
        for (int32_t k = 0; k < kTheaterPathPoints && path[k] >= 0; ++k) {
            SetPoint(result.Path[result.pathCount], data->cells[path[k]], hero->position[1], 0.0f);
            ++result.pathCount;
        }
    }
    // Set for each successful search, also when there were no candidates and the points above were
    // not filled in.
    if ((found & 1) != 0) result.flags |= kTheaterPathExists;
    if (outlineCount > 3 && PointInPolygonXZ(outline, outlineCount, selfPoint))
        result.flags |= kTheaterInsideZone;
    float distance = 0.0f;
    // The hero is itself a hull point. If it is a corner, the closest outline point is an edge's
    // end and the result is 2; a result of 1 means the hostiles surround it.
    if (ClosestPointOnOutlineXZ(outline, outlineCount, heroPoint, &distance) == 1 && outlineCount >= 4 &&
        PointInPolygonXZ(outline, outlineCount, heroPoint))
        result.flags |= kTheaterTargetInsideZone;
}

// Serves one request if there is one: parameters and a self handle other than 0. The result is
// zeroed first because Evaluate adds to it.
void TheaterOfOperations_Run(const TheaterJobWorld& world, TheaterOfOperationsData* data) {
    if (data == nullptr || data->params == nullptr || data->self == 0) return;
    std::memset(&data->result, 0, sizeof data->result);
    TheaterOfOperations_BuildGrid(world, data);
    TheaterOfOperations_Evaluate(world, data);
    // The request is cleared even if nothing was found, so it is not served twice. The grid, the
    // result and the remembered cell stay for the next run.
    data->params = nullptr;
    data->self = 0;
    data->target = 0;
    std::memset(data->goal, 0, sizeof data->goal);
    data->useGoal = 0;
    data->record = nullptr;
}
