/*
 * Turns lines of points sampled on moving weapons into ribbon meshes and hands them to a draw
 * hook. AddSample writes the points into a ring per owner and key; Update ages them, retires the
 * old ones, fits a curve along each line and fills quads between neighbouring lines into one of
 * two buffers picked by frame parity. Apart from the hooks, the state sits in one static State of
 * fixed capacity, used without locks. LoadStyles has to run before the first draw, since it also
 * fills the index buffer that draws point to. The functions at the end connect the trails to the
 * weapon seams.
 */
#include "gameplay/weapons/trail_system.h"

#include "core/math/point_curve.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/weapon_seams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace trails {

namespace {

// Bit 0 of an owner id marks a slot as taken. The calls that take an owner's id OR it in, so ids 8
// and 9 name the same owner, and a freed key with id 0 matches nobody.
constexpr uint64_t kIdValid = 1;
constexpr float kTangentShare = 0.18f;
constexpr float kFirstTangentShare = 0.2f;
// The wanted length of one ribbon quad along the trail; BuildGeometry turns it into a share of the
// drawn length.
constexpr float kSegmentLength = 0.2f;
constexpr int32_t kModelNameCapacity = 64;

struct Style {
    const void* model;
    uint8_t enabled;
    bool edgeDirections;
};

struct KindBinding {
    uint64_t kind;
    uint64_t style;
    int32_t index;
};

// A line's curve while a trail is built: its control points, per segment the length so far.
struct LineCurve {
    Vec4 points[kTrailCurvePoints];
    float lengths[kTrailSamples]; // cumulative at the end of each segment
    int32_t count;
    float length;
    float share;
};

// Entry i of keys, records and streams is the same trail, and styles pairs with styleHashes in the
// same way. scratch is shared: Update refills it for one trail and turns it into vertices before
// going on to the next.
struct State {
    TrailKey keys[kTrailCount];
    TrailRecord records[kTrailCount];
    TrailStreams streams[kTrailCount];
    Style styles[kTrailStyleCapacity];
    uint64_t styleHashes[kTrailStyleCapacity];
    int32_t styleCount;
    KindBinding kinds[kTrailKindCapacity];
    int32_t kindCount;
    uint16_t indices[kTrailIndexCount];
    bool indicesBuilt;
    uint32_t frames;
    LineCurve scratch[kTrailLines];
    bool loggedTrailsFull, loggedKindsFull, loggedStylesFull;
};

State& S() {
    static State state;
    return state;
}

TrailHooks g_hooks{};

int32_t Next(int32_t i) {
    return i + 1 == kTrailSamples ? 0 : i + 1;
}
int32_t Previous(int32_t i) {
    return i == 0 ? kTrailSamples - 1 : i - 1;
}
float Length3(Vec4 v) {
    return std::sqrt(Vec4_GetX(Vec4_Dot3(v, v)));
}
// A vector too short to divide by comes back unchanged, so coinciding points give a near-zero
// tangent and no NaN.
Vec4 Direction(Vec4 v) {
    const float length = Length3(v);
    return length < 1e-30f ? v : Vec4_Scale(v, 1.0f / length);
}

void Empty(TrailRecord& r) {
    r.head = r.tail = 0;
    r.lineCount = 0;
    r.chain = nullptr;
    std::memset(r.ages, 0, sizeof r.ages);
}

void Free(int32_t trail) {
    State& s = S();
    s.keys[trail] = TrailKey{0, -1};
    Empty(s.records[trail]);
    s.records[trail].indexCount = s.records[trail].vertexCount = 0;
}

// The polyline P0..Pm-1 and the point after it as a piecewise cubic Bezier, measured.
void BuildCurve(const Vec4* p, int32_t m, Vec4 after, LineCurve* out) {
    // m points make m - 1 cubic segments that share their end points: 4 points give 3 segments and
    // 10 control points.
    out->count = 3 * m - 2;
    out->length = 0.0f;
    // The tangent at a point runs from the neighbour before it to the one after. The segments on
    // both sides use it, so the curve passes through the point without a corner.
    auto tangent = [&](int32_t k) {
        const Vec4 before = k == 0 ? p[0] : p[k - 1];
        const Vec4 beyond = k + 1 < m ? p[k + 1] : after;
        return Direction(Vec4_Sub(beyond, before));
    };
    for (int32_t k = 0; k + 1 < m; ++k) {
        const float span = Length3(Vec4_Sub(p[k + 1], p[k]));
        const Vec4 start = k == 0 ? Vec4_Scale(Direction(Vec4_Sub(p[1], p[0])), kFirstTangentShare * span)
                                  : Vec4_Scale(tangent(k), kTangentShare * span);
        Vec4* c = out->points + 3 * k;
        c[0] = p[k];
        c[1] = Vec4_Add(p[k], start);
        c[2] = Vec4_Sub(p[k + 1], Vec4_Scale(tangent(k + 1), kTangentShare * span));
        c[3] = p[k + 1];
        out->length += Bezier_LengthEstimate(c[0], c[1], c[2], c[3]);
        out->lengths[k] = out->length;
    }
}

// The point at an arc length along the curve (each segment taken as evenly long in t). The
// search starts at the segment `cursor` holds and leaves the found one there: a walk of rising
// distances finds each segment once.
Vec4 At(const LineCurve& curve, float distance, int32_t* cursor) {
    const int32_t segments = (curve.count - 1) / 3;
    int32_t k = *cursor;
    while (k + 1 < segments && curve.lengths[k] < distance) ++k;
    *cursor = k;
    // With lengths {2, 5}, distance 3 falls in segment 1: start 2, span 3, t = 1/3. A segment
    // without length gives its end point.
    const float start = k == 0 ? 0.0f : curve.lengths[k - 1];
    const float span = curve.lengths[k] - start;
    const float t = span > 0.0f ? std::clamp((distance - start) / span, 0.0f, 1.0f) : 1.0f;
    const Vec4* c = curve.points + 3 * k;
    return Bezier_Evaluate(c[0], c[1], c[2], c[3], t);
}

// y of the profile's 2D Bezier at parameter x.
float ProfileShare(const TrailEdgeProfile* profile, int32_t line, int32_t lines) {
    // Without a profile both handles sit at (0.5, 0.5), which makes the curve a straight diagonal.
    const TrailEdgeProfile p = profile != nullptr ? *profile : TrailEdgeProfile{0.5f, 0.5f, 0.5f, 0.5f};
    const Vec4 c0 = Vec4_Set(0, 0, 0, 1), c1 = Vec4_Set(p.a, p.b, 0, 1), c2 = Vec4_Set(p.c, p.d, 0, 1),
               c3 = Vec4_Set(1, 1, 0, 1);
    const float measure = Bezier_LengthEstimate(c0, c1, c2, c3);
    const float x =
        std::clamp(measure * static_cast<float>(line) / static_cast<float>(lines - 1), 0.0f, 1.0f);
    const float y = Vec4_GetY(Bezier_Evaluate(c0, c1, c2, c3, x));
    return std::isfinite(y) ? y : 1.0f;
}

bool BuildCurves(const TrailRecord& r, LineCurve* curves) {
    const int32_t n = r.lineCount;
    // Counts from tail to head, both included, across the wrap: in a ring of 8 with tail 6 and
    // head 1 it is (1 - 6 + 8) % 8 + 1 = 4.
    const int32_t m = (r.head - r.tail + kTrailSamples) % kTrailSamples + 1;
    if (m < 2 || n < kTrailMinLines) return false;
    Vec4 gathered[kTrailSamples];
    for (int32_t line = 0; line < n; ++line) {
        for (int32_t k = 0, i = r.tail; k < m; ++k, i = Next(i)) gathered[k] = r.lines[line][i];
        const Vec4 head = gathered[m - 1];
        // The end tangent needs a point beyond the head. The last line has the anchor; the others
        // mirror the previous sample: head 5 and previous 3 give 7.
        const Vec4 after =
            line == n - 1 ? r.anchor : Vec4_WithW(Vec4_Sub(Vec4_Scale(head, 2.0f), gathered[m - 2]), 1.0f);
        BuildCurve(gathered, m, after, &curves[line]);
        curves[line].share = line == 0 || line == n - 1 ? 1.0f : ProfileShare(r.profile, line, n);
    }
    return true;
}

// A polyline and its cumulative lengths; the point at a distance along it.
struct Polyline {
    Vec4 points[kTrailChainPoints + 1];
    float lengths[kTrailChainPoints + 1];
    int32_t count;

    void Measure() {
        lengths[0] = 0.0f;
        for (int32_t k = 1; k < count; ++k)
            lengths[k] = lengths[k - 1] + Length3(Vec4_Sub(points[k], points[k - 1]));
    }
    float Length() const { return count > 0 ? lengths[count - 1] : 0.0f; }
    Vec4 At(float distance) const {
        int32_t k = 1;
        while (k + 1 < count && lengths[k] < distance) ++k;
        const float span = lengths[k] - lengths[k - 1];
        const float t = span > 0.0f ? std::clamp((distance - lengths[k - 1]) / span, 0.0f, 1.0f) : 1.0f;
        return Vec4_Add(points[k - 1], Vec4_Scale(Vec4_Sub(points[k], points[k - 1]), t));
    }
};

// The head end of a chained trail joined to the chain: a strip from each of the four head segments
// (line i to i + 1, i = 0..3) to the stretch of the chain at the same shares of the head's length,
// the chain side bulging out by the side vector towards the middle of the lines.
int32_t CloseAgainstChain(const TrailRecord& r, float step, Vec4* positions, float (*uvs)[2],
                          int32_t vertices) {
    const TrailChain& chain = *r.chain;
    Polyline head;
    head.count = kTrailLines;
    for (int32_t line = 0; line < kTrailLines; ++line) head.points[line] = r.lines[line][r.head];
    head.Measure();
    Polyline links;
    const Vec4* from = chain.linkCount > 0 ? chain.links : chain.otherLinks;
    const int32_t count =
        std::min(chain.linkCount > 0 ? chain.linkCount : chain.otherCount, kTrailChainPoints);
    if (from != nullptr && count > 0) {
        links.count = count;
        std::copy_n(from, count, links.points);
    } else {
        // No links: the head points, one step on along the last segment.
        links.count = kTrailLines + 1;
        std::copy_n(head.points, kTrailLines, links.points);
        links.points[kTrailLines] =
            Vec4_Sub(Vec4_Scale(head.points[kTrailLines - 1], 2.0f), head.points[kTrailLines - 2]);
    }
    links.Measure();
    const float headLength = head.Length(), chainLength = links.Length();
    auto share = [&](int32_t k) {
        // Points on the two polylines are matched by their share of the length; a head shrunk to a
        // single point falls back to even shares.
        return headLength > 0.0f ? head.lengths[k] / headLength : static_cast<float>(k) / (kTrailLines - 1);
    };
    constexpr float kPi = 3.14159265f;
    constexpr int32_t kClosedSegments = 4;
    constexpr float kStepsPerUnit = 5.0f;
    for (int32_t i = 0; i < kClosedSegments; ++i) {
        const Vec4 a = head.points[i], b = head.points[i + 1];
        const float segment = head.lengths[i + 1] - head.lengths[i];
        const float wanted = kStepsPerUnit * segment;
        // Five steps per unit, rounded down, plus one: a segment of 0.5 gives 2.5, so 3 steps. The
        // cap comes before the cast because a huge float would not fit an int, and a non-finite
        // length gives one step.
        const int32_t steps =
            std::isfinite(wanted) ? static_cast<int32_t>(std::min(wanted, float(kTrailMaxVertices))) + 1 : 1;
        const float s0 = share(i), s1 = share(i + 1);
        Vec4 lastHead = a, lastChain{};
        float lastV = 0.0f;
        for (int32_t j = 0; j <= steps; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(steps);
            const float v = 0.2f * (static_cast<float>(i) + t);
            const Vec4 onHead = Vec4_WithW(Vec4_Add(a, Vec4_Scale(Vec4_Sub(b, a), t)), 1.0f);
            // The bulge is 0 at v = 0 and full at v = 0.5; v = 0.2 gives sin(0.2 pi), about 0.59.
            const float push = std::sin(kPi * (0.5f - std::fabs(0.5f - v)));
            const Vec4 onChain = Vec4_WithW(Vec4_Add(links.At(chainLength * (s0 + (s1 - s0) * t)),
                                                     Vec4_Scale(Vec4_WithW(chain.side, 0.0f), push)),
                                            1.0f);
            if (j > 0) {
                // A full buffer ends the strip at a whole quad, so the vertex count stays a
                // multiple of 4, as the index count requires.
                if (vertices + 4 > kTrailMaxVertices) return vertices;
                const Vec4 corners[4] = {onHead, onChain, lastChain, lastHead};
                // The strip takes the last step of u, from 1 - step to 1, which BuildGeometry
                // leaves open on the inner ribbons of a chained trail.
                const float us[4] = {1.0f - step, 1.0f, 1.0f, 1.0f - step};
                const float vs[4] = {v, v, lastV, lastV};
                for (int32_t k = 0; k < 4; ++k) {
                    positions[vertices + k] = corners[k];
                    uvs[vertices + k][0] = us[k];
                    uvs[vertices + k][1] = vs[k];
                }
                vertices += 4;
            }
            lastHead = onHead;
            lastChain = onChain;
            lastV = v;
        }
    }
    return vertices;
}

// Each quad's corners: the unit directions along the edge to the next corner and to the one before.
void WriteEdgeDirections(const Vec4* positions, int32_t vertices, Vec4 (*edges)[kTrailMaxVertices]) {
    for (int32_t q = 0; q + 4 <= vertices; q += 4)
        for (int32_t k = 0; k < 4; ++k) {
            const Vec4 corner = positions[q + k];
            edges[0][q + k] = Vec4_WithW(Direction(Vec4_Sub(positions[q + (k + 1) % 4], corner)), 0.0f);
            edges[1][q + k] = Vec4_WithW(Direction(Vec4_Sub(positions[q + (k + 3) % 4], corner)), 0.0f);
        }
}

void BuildGeometry(int32_t trail, TrailRecord& r, const LineCurve* curves) {
    const int32_t n = r.lineCount;
    // Update raises frames before building, so two frames in a row write different buffers and
    // what was submitted last frame stays intact during this one.
    const int32_t parity = static_cast<int32_t>(S().frames & 1u);
    Vec4* positions = S().streams[trail].positions[parity];
    float(*uvs)[2] = S().streams[trail].uvs[parity];
    const float drawn = curves[n - 1].length * r.lengthFraction;
    // The step is a share of the drawn length: 4 units give 0.2 / 4 = 0.05. A trail with no length
    // uses 1, which leaves the ribbon loop nothing to draw.
    float step = drawn > 0.0f ? std::clamp(kSegmentLength / drawn, 0.0f, 1.0f) : 1.0f;
    if (!std::isfinite(step)) step = 1.0f;
    // n - 1 ribbons of 1 / step quads take 4 * (n - 1) / step vertices; this lower bound on the
    // step keeps that within kTrailMaxVertices.
    step = std::max(step, 4.0f * static_cast<float>(n - 1) / static_cast<float>(kTrailMaxVertices));
    const float limitInner = r.chain != nullptr ? 1.0f - step : 1.0f;
    int32_t vertices = 0;
    // Along a ribbon t only rises, and so does the distance a line is placed at unless its share
    // is negative: then every search starts from the first segment.
    auto place = [&](int32_t line, float t, int32_t* cursor) {
        const LineCurve& c = curves[line];
        const float s = r.lengthFraction * c.share;
        // Written as a negation so that NaN resets the cursor too.
        if (!(s >= 0.0f)) *cursor = 0;
        // t = 1 is the head and t = 0 the oldest drawn point: on a line of length 10 with s = 0.5,
        // t = 0 lies at 5 and t = 0.5 at 7.5.
        return At(c, c.length * (1.0f - s * (1.0f - t)), cursor);
    };
    for (int32_t i = 0; i + 1 < n; ++i) {
        const bool inner = i > 0 && i + 2 < n;
        const float limit = inner ? limitInner : 1.0f;
        const float v0 = static_cast<float>(i) / static_cast<float>(n - 1);
        const float v1 = static_cast<float>(i + 1) / static_cast<float>(n - 1);
        int32_t near = 0, far = 0;
        // A quad's trailing corners are the last quad's leading ones.
        Vec4 behindNear = place(i, step, &near), behindFar = place(i + 1, step, &far);
        for (float previous = step; previous < limit && vertices + 4 <= kTrailMaxVertices;) {
            const float t = std::min(previous + step, limit);
            const Vec4 aheadNear = place(i, t, &near), aheadFar = place(i + 1, t, &far);
            // The corners run round the quad, the order in which the shared index buffer joins
            // them and WriteEdgeDirections picks neighbours.
            const Vec4 corners[4] = {aheadNear, aheadFar, behindFar, behindNear};
            behindNear = aheadNear;
            behindFar = aheadFar;
            const float us[4] = {t, t, previous, previous};
            const float vs[4] = {v0, v1, v1, v0};
            for (int32_t k = 0; k < 4; ++k) {
                positions[vertices + k] = corners[k];
                uvs[vertices + k][0] = us[k];
                uvs[vertices + k][1] = vs[k];
            }
            vertices += 4;
            previous = t;
        }
    }
    // CloseAgainstChain reads the head of each of the kTrailLines lines, so a trail with fewer
    // lines is left open.
    if (r.chain != nullptr && n == kTrailLines)
        vertices = CloseAgainstChain(r, step, positions, uvs, vertices);
    r.vertexCount = vertices;
    r.stream = parity;
    r.indexCount = vertices / 4 * 6;
}

} // namespace

void TrailSystem_InstallHooks(const TrailHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : TrailHooks{};
}

// Expects the id with bit 0 set. The search cannot stop at a free slot, as the trail itself may
// sit further on; -1 means neither was found.
int32_t TrailSystem::FindSlot(uint64_t ownerId, int32_t key) {
    const State& s = S();
    int32_t free = -1;
    for (int32_t i = 0; i < kTrailCount; ++i) {
        if ((s.keys[i].ownerId & kIdValid) == 0) {
            free = i;
            continue;
        }
        if (s.keys[i].ownerId == ownerId && s.keys[i].key == key) return i;
    }
    return free;
}

// Takes a slot if the trail is new, then records the points. chain and profile are kept as
// pointers that Update reads again, so they must stay alive as long as the trail draws with them.
void TrailSystem::AddSample(uint64_t ownerId, int32_t key, Vec4 anchor, const TrailSample& sample,
                            float lifetime, float lengthFraction, const TrailEdgeProfile* profile,
                            const TrailChain* chain, int32_t styleIndex) {
    State& s = S();
    const uint64_t id = ownerId | kIdValid;
    const int32_t trail = FindSlot(id, key);
    if (trail < 0) {
        if (!s.loggedTrailsFull) {
            s.loggedTrailsFull = true;
            tb::DebugPrintf("TrailSystem: %d trails are taken; a further trail's samples are dropped\n",
                            kTrailCount);
        }
        return;
    }
    TrailRecord& r = s.records[trail];
    const bool taken = (s.keys[trail].ownerId & kIdValid) == 0;
    if (taken) {
        s.keys[trail] = TrailKey{id, key};
        Empty(r);
    }
    if (taken || r.styleIndex != styleIndex) {
        r.styleIndex = styleIndex;
        ++r.renderBuilds;
    }
    // A teleport never draws a streak to the new place.
    if (g_hooks.teleported != nullptr && g_hooks.teleported(id)) {
        // The trail keeps its slot and this sample is dropped; the next accepted call starts the
        // ribbon afresh.
        Empty(r);
        return;
    }
    r.chain = chain;
    r.profile = profile;
    r.lineCount = std::clamp(sample.lineCount, kTrailMinLines, kTrailLines);
    r.lengthFraction = lengthFraction;
    r.lifetime = lifetime;
    r.ownerId = id;
    r.anchor = anchor;
    auto write = [&] {
        for (int32_t line = 0; line < kTrailLines; ++line) r.lines[line][r.head] = sample.points[line];
        r.ages[r.head] = 0.0f;
    };
    // An empty ring gets the sample twice: one copy is committed at the tail, the other sits at
    // the head as the live end that later calls overwrite. That gives the two points a curve needs
    // at once.
    if (r.head == r.tail) {
        write();
        r.head = Next(r.head);
    } else if (r.ages[Previous(r.head)] >= kTrailCommitAge) {
        // Once the last committed sample has reached kTrailCommitAge, moving on commits the live
        // one. Until then the head is rewritten in place, so the spacing of samples follows their
        // age and not the number of calls.
        r.head = Next(r.head);
    }
    write();
    // After an advance the head may land on the oldest sample. Equal positions would read as
    // empty, so the oldest is given up.
    if (r.head == r.tail) r.tail = Next(r.tail);
}

void TrailSystem::Update(float dt) {
    State& s = S();
    ++s.frames;
    for (int32_t trail = 0; trail < kTrailCount; ++trail) {
        if ((s.keys[trail].ownerId & kIdValid) == 0) continue;
        TrailRecord& r = s.records[trail];
        // The head is not aged: it is the live sample, set to age 0 on each write.
        for (int32_t i = r.tail; i != r.head; i = Next(i)) {
            r.ages[i] += dt;
            // Samples leave from the tail alone, which keeps the ring in one piece; as the tail
            // moves along with i, several can expire in one call.
            if (r.ages[i] > r.lifetime && i == r.tail) r.tail = Next(r.tail);
        }
        // Zeroed before the early exits, so a faded trail shows no counts from an earlier frame.
        r.indexCount = r.vertexCount = 0;
        if (r.head == r.tail) continue;
        for (int32_t k = 0; k < s.kindCount; ++k)
            if (s.kinds[k].index >= 0) s.styles[s.kinds[k].index].enabled = 1;
        if (!BuildCurves(r, s.scratch)) continue;
        BuildGeometry(trail, r, s.scratch);
        const Style* style =
            r.styleIndex >= 0 && r.styleIndex < s.styleCount ? &s.styles[r.styleIndex] : nullptr;
        const bool edges = style != nullptr && style->edgeDirections;
        TrailStreams& streams = s.streams[trail];
        if (edges) WriteEdgeDirections(streams.positions[r.stream], r.vertexCount, streams.edges[r.stream]);
        // Without a submit hook the geometry is still built and can be read through Record and
        // Streams.
        if (r.indexCount == 0 || g_hooks.submit == nullptr) continue;
        // The hook gets pointers into State, not copies; the same buffer is up for writing again
        // two updates later.
        TrailDraw draw{trail,
                       r.styleIndex,
                       style != nullptr ? style->model : nullptr,
                       r.ownerId,
                       streams.positions[r.stream],
                       streams.uvs[r.stream],
                       r.vertexCount,
                       r.indexCount,
                       s.indices,
                       {nullptr, nullptr}};
        if (edges) draw.edges[0] = streams.edges[r.stream][0], draw.edges[1] = streams.edges[r.stream][1];
        g_hooks.submit(draw);
    }
}

void TrailSystem::ClearTrail(uint64_t ownerId, int32_t key) {
    const uint64_t id = ownerId | kIdValid;
    for (int32_t i = 0; i < kTrailCount; ++i)
        if (S().keys[i].ownerId == id && S().keys[i].key == key) {
            Free(i);
            return;
        }
}

void TrailSystem::ClearObject(uint64_t ownerId) {
    const uint64_t id = ownerId | kIdValid;
    for (int32_t i = 0; i < kTrailCount; ++i)
        if (S().keys[i].ownerId == id) Free(i);
}

void TrailSystem::MoveTrails(uint64_t ownerId, Vec4 offset) {
    const Vec4 by = Vec4_WithW(offset, 0.0f);
    if (Vec4_GetX(Vec4_Dot3(by, by)) < kTrailMoveMinSquared) return;
    const uint64_t id = ownerId | kIdValid;
    for (int32_t trail = 0; trail < kTrailCount; ++trail) {
        if (S().keys[trail].ownerId != id) continue;
        TrailRecord& r = S().records[trail];
        // The head is shifted too, so the end test comes after the work; a loop that stops at head
        // would miss it.
        for (int32_t line = 0; line < kTrailLines; ++line)
            for (int32_t i = r.tail;; i = Next(i)) {
                r.lines[line][i] = Vec4_Add(r.lines[line][i], by);
                if (i == r.head) break;
            }
    }
}

// Replaces the style table, which stays empty without a finder. Edge direction flags start out
// false, so SetStyleEdgeDirections has to follow this call.
void TrailSystem::LoadStyles(const TrailStyleEntry* entries, int32_t count, TrailModelFinder finder) {
    State& s = S();
    s.styleCount = 0;
    // The shared index buffer does not depend on the styles: quad k is 4k, 4k+2, 4k+3, 4k, 4k+1, 4k+2.
    if (!s.indicesBuilt) {
        // Quad 1 gives 4, 6, 7, 4, 5, 6: two triangles sharing the diagonal from corner 0 to
        // corner 2. The indices have 16 bits, so four times kTrailQuadCount must not exceed 65536.
        for (int32_t k = 0; k < kTrailQuadCount; ++k) {
            const auto base = static_cast<uint16_t>(4 * k);
            uint16_t* q = s.indices + 6 * k;
            q[0] = base, q[1] = uint16_t(base + 2), q[2] = uint16_t(base + 3);
            q[3] = base, q[4] = uint16_t(base + 1), q[5] = uint16_t(base + 2);
        }
        s.indicesBuilt = true;
    }
    if (finder == nullptr) return;
    if (count > kTrailStyleCapacity && !s.loggedStylesFull) {
        s.loggedStylesFull = true;
        tb::DebugPrintf("TrailSystem: the game data lists %d trail styles; the first %d are kept\n", count,
                        kTrailStyleCapacity);
    }
    for (int32_t i = 0; i < count && s.styleCount < kTrailStyleCapacity; ++i) {
        const TrailStyleEntry& e = entries[i];
        // The entry takes its place before the name is checked, so a style whose name is cut keeps
        // its index and hash, with no model.
        const int32_t at = s.styleCount++;
        s.styleHashes[at] = e.hash;
        s.styles[at] = Style{nullptr, 0, false};
        char name[kModelNameCapacity];
        const int written = std::snprintf(name, sizeof name, "MDL_%s", e.name != nullptr ? e.name : "");
        if (written < 0 || written >= static_cast<int>(sizeof name)) {
            tb::DebugPrintf("TrailSystem: the trail style model name \"%s\" is cut to %d characters\n", name,
                            kModelNameCapacity - 1);
            continue;
        }
        s.styles[at].model = finder(name);
    }
    (void)BindKindStyle(StringHash64NoCase("ChainTrail"), StringHash64NoCase("Blade01"));
}

int32_t TrailSystem::FindStyle(uint64_t styleHash) {
    const State& s = S();
    for (int32_t i = 0; i < s.styleCount; ++i)
        if (s.styleHashes[i] == styleHash) return i;
    return -1;
}

int32_t TrailSystem::StyleCount() {
    return S().styleCount;
}

const void* TrailSystem::StyleModel(int32_t style) {
    return style >= 0 && style < S().styleCount ? S().styles[style].model : nullptr;
}

void TrailSystem::SetStyleEdgeDirections(int32_t style, bool used) {
    if (style >= 0 && style < S().styleCount) S().styles[style].edgeDirections = used;
}

bool TrailSystem::StyleUsesEdgeDirections(int32_t style) {
    return style >= 0 && style < S().styleCount && S().styles[style].edgeDirections;
}

int32_t TrailSystem::BindKindStyle(uint64_t kindHash, uint64_t styleHash) {
    State& s = S();
    KindBinding* binding = nullptr;
    for (int32_t i = 0; i < s.kindCount && binding == nullptr; ++i)
        if (s.kinds[i].kind == kindHash) binding = &s.kinds[i];
    if (binding == nullptr) {
        if (s.kindCount >= kTrailKindCapacity) {
            if (!s.loggedKindsFull) {
                s.loggedKindsFull = true;
                tb::DebugPrintf("TrailSystem: %d trail kinds are bound; a further kind is refused\n",
                                kTrailKindCapacity);
            }
            return -1;
        }
        binding = &s.kinds[s.kindCount++];
        *binding = KindBinding{kindHash, 0, -1};
    }
    if (binding->style == styleHash && binding->index >= 0) return binding->index;
    const int32_t index = FindStyle(styleHash);
    // An unknown style leaves the kind's entry as it was: its earlier style, or -1 for a new kind.
    if (index < 0) return -1;
    binding->style = styleHash;
    binding->index = index;
    s.styles[index].enabled = 1;
    return index;
}

int32_t TrailSystem::FindKindStyle(uint64_t kindHash) {
    const State& s = S();
    for (int32_t i = 0; i < s.kindCount; ++i)
        if (s.kinds[i].kind == kindHash) return s.kinds[i].index;
    return -1;
}

// The index is not checked here, nor in Record and Streams: it must lie in 0 to kTrailCount - 1.
const TrailKey& TrailSystem::Key(int32_t trail) {
    return S().keys[trail];
}
const TrailRecord& TrailSystem::Record(int32_t trail) {
    return S().records[trail];
}
const TrailStreams& TrailSystem::Streams(int32_t trail) {
    return S().streams[trail];
}
const uint16_t* TrailSystem::IndexBuffer() {
    return S().indices;
}
bool TrailSystem::IndexBufferBuilt() {
    return S().indicesBuilt;
}
int32_t TrailSystem::FrameParity() {
    return static_cast<int32_t>(S().frames & 1u);
}

// Also drops the styles and kinds, which have to be loaded and bound again; the index buffer and
// the installed hooks stay.
void TrailSystem::ResetAll() {
    State& s = S();
    for (int32_t i = 0; i < kTrailCount; ++i) {
        Free(i);
        s.records[i].styleIndex = 0;
        s.records[i].renderBuilds = 0;
    }
    s.styleCount = s.kindCount = 0;
    s.frames = 0;
    s.loggedTrailsFull = s.loggedKindsFull = s.loggedStylesFull = false;
}

namespace {

void WeaponTrailSample(uint64_t objectId, int32_t kind, goCreature*, const Vec4* points, int32_t count,
                       const Vec4& tip, float width, float intensity, const float*, int32_t style) {
    (void)width;
    TrailSample sample{};
    const int32_t lines = std::clamp(count, 0, kTrailLines);
    for (int32_t i = 0; i < lines; ++i) sample.points[i] = points[i];
    sample.lineCount = lines;
    // Checked here because AddSample raises a smaller count to kTrailMinLines and would then draw
    // the zeroed points.
    if (lines < kTrailMinLines) return;
    // The intensity sets how much of the trail is drawn: 0.5 shows the newer half of the outer
    // lines.
    TrailSystem::AddSample(objectId, kind, tip, sample, kWeaponTrailLifetime,
                           std::clamp(intensity, 0.0f, 1.0f), nullptr, nullptr, style);
}

void WeaponTrailRelease(uint64_t objectId, int32_t kind) {
    TrailSystem::ClearTrail(objectId, kind);
}

int32_t WeaponTrailStyle(uint64_t styleHash) {
    return TrailSystem::FindStyle(styleHash);
}

} // namespace

void TrailSystem_InstallAsRenderer() {
    goWeaponSeams_InstallTrailRenderer(&WeaponTrailSample, &WeaponTrailRelease, &WeaponTrailStyle);
}

} // namespace trails
