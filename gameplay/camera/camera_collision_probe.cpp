/*
 * Sweeps a sphere along the line to the camera, forwards for the surfaces it enters and backwards
 * for those it leaves, and works out how far out the camera may stand. Setup fixes the line and
 * empties the hit list, Run makes both casts, and the hit callbacks fill the list through AddHit.
 * Run then sorts the hits and counts how many solids enclose each stretch, leaving its answer in
 * resultDistance. The soft and hard probes live in static storage and may be used between
 * CollisionProbes_Construct and CollisionProbes_Destroy.
 */
#include "gameplay/camera/camera_collision_probe.h"

#include "core/math/vec4_ops.h"
#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <xmmintrin.h>

namespace camera {

namespace {

constexpr int32_t kVolumeControllerKind = 3;
constexpr float kSmallestNormal = 1.1754944e-38f;

ProbeCreatureAnswers g_creatures;

// Raw storage: no probe exists in it until CollisionProbes_Construct has run, so the static blocks
// allocate nothing by themselves.
alignas(CollisionProbe) unsigned char g_softBlock[sizeof(CollisionProbe)];
alignas(CollisionProbe) unsigned char g_hardBlock[sizeof(CollisionProbe)];
bool g_built = false;

float RsqrtNewton(float x) {
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    // One Newton step on the coarse hardware estimate: for x = 4, an estimate of 0.4999 becomes
    // 0.49999997. An x of 0 would give NaN, which is why Setup tests for tiny lengths first.
    return r + 0.5f * r * (1.0f - x * r * r);
}

float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}

void EmptyQuery(collision::QueryFilter* q, collision::QueryHit* r) {
    *q = collision::QueryFilter{};
    q->ExcludeGameObject = nullptr;
    q->groupIds[0] = q->groupIds[1] = -1;
    q->GeometrySet = -1;
    r->Clear();
    r->fraction = 1.0f;
    r->shapeIndex = 255;
}

// The object, or one of its parents, keeps the camera out as a volume.
bool IsVolume(goGameObject* object) {
    for (goGameObject* o = object; o != nullptr; o = o->Parent()) {
        if ((o->flags & kCameraAvoidObjectFlag) != 0) return true;
        if (o->controller != nullptr && o->controller->kind == kVolumeControllerKind) return true;
    }
    return false;
}

} // namespace

ProbeCreatureAnswers& Probe_CreatureAnswers() {
    return g_creatures;
}

CollisionProbe::CollisionProbe() {
    void* block = Mem_GlobalAlloc(kProbeHitBlockBytes, 8);
    if (block == nullptr) {
        // Without the block AddHit records nothing, and Run then answers the full length, so the
        // camera is not shortened.
        tb::DebugPrintf("camera: no memory for a collision probe's %u-byte hit block\n", kProbeHitBlockBytes);
    } else {
        std::memset(block, 0, kProbeHitBlockBytes);
        hits = static_cast<CollisionProbeHit*>(block);
        hitCapacity = kProbeHitCapacity;
    }
    EmptyQuery(&forwardQuery, &forwardResult);
    EmptyQuery(&backwardQuery, &backwardResult);
}

CollisionProbe::~CollisionProbe() {
    Mem_GlobalFree(hits);
    hits = nullptr;
    hitCount = 0;
    hitCapacity = 0;
}

void CollisionProbe::Setup(Vec4 pivot, const Mat44& cameraMatrix, float current, float forwardOffset, float r,
                           const collision::QueryFilter& queryTemplate, collision::HitCallback entryCallback,
                           collision::HitCallback exitCallback, const char* probeName) {
    // 1-2.
    hitCount = 0;
    const Vec4 offset = Vec4_Scale(cameraMatrix.r[2], -forwardOffset);
    start = Vec4_Add(pivot, offset);
    target = Vec4_Add(cameraMatrix.r[3], offset);
    // 3.
    const Vec4 d = Vec4_Sub(target, start);
    const float squared = Dot3(d, d);
    fullLength = squared < kSmallestNormal ? 0.0f : RsqrtNewton(squared) * squared;
    direction = d;
    if (squared > 1e-30f) {
        const float inv = 1.0f / std::sqrt(squared);
        direction = Vec4_Set(Vec4_GetX(d) * inv, Vec4_GetY(d) * inv, Vec4_GetZ(d) * inv, Vec4_GetW(d));
    }
    // 4-5.
    castLength = std::max(current, fullLength);
    castEnd = Vec4_Add(start, Vec4_Scale(direction, castLength));
    castEnd = Vec4_Set(Vec4_GetX(castEnd), Vec4_GetY(castEnd), Vec4_GetZ(castEnd), 1.0f);
    // A probe that is set up but not run therefore answers as if the line were clear.
    resultDistance = fullLength;
    radius = r;
    currentDistance = current;
    // 6.
    forwardQuery = queryTemplate;
    forwardQuery.EntityType = kProbeMaskWord;
    forwardQuery.hitCallback = entryCallback;
    // The static callbacks find their probe through this pointer, so the probe must not move
    // between Setup and Run.
    forwardQuery.userData = this;
    backwardQuery = queryTemplate;
    backwardQuery.EntityType = kProbeMaskWord;
    backwardQuery.hitCallback = exitCallback;
    backwardQuery.userData = this;
    name = probeName;
}

void CollisionProbe::Run() {
    float from[4], to[4];
    const float radii[4] = {radius, radius, radius, radius};
    // 1. Forward: the surfaces entered.
    segmentFrom = start;
    segmentTo = castEnd;
    Vec4_Store(start, from);
    Vec4_Store(castEnd, to);
    forwardResult.Clear();
    collision::CastFiltered(from, to, radii, false, 0.0f, 0.0f, 0.0f, &forwardQuery, &forwardResult);
    // 2. Backward: the surfaces left.
    segmentFrom = castEnd;
    segmentTo = start;
    backwardResult.Clear();
    collision::CastFiltered(to, from, radii, false, 0.0f, 0.0f, 0.0f, &backwardQuery, &backwardResult);
    // 3. Along the line (std::sort is introspective and not stable either).
    std::sort(hits, hits + hitCount,
              [](const CollisionProbeHit& a, const CollisionProbeHit& b) { return a.distance < b.distance; });
    // 4. The solids the start lies inside.
    int32_t sum = 0, lowest = 0;
    for (uint32_t i = 0; i < hitCount; ++i) {
        sum += hits[i].kind == 0 ? 1 : -1;
        lowest = std::min(lowest, sum);
    }
    // An exit without an earlier entry means the start was already inside. Exit at 1, entry at 4,
    // exit at 6 gives sums -1, 0, -1, so the walk starts at depth 1.
    int32_t depth = -lowest;
    // 5.
    float h = -1.0f;
    bool found = false;
    for (uint32_t i = 0; i < hitCount; ++i) {
        const CollisionProbeHit& hit = hits[i];
        // The first hit beyond the current distance shows what the camera stands in: in the open
        // it may go out to that hit, inside a solid it goes back to h, where the open stretch
        // ended. Take a volume from 2 to 3 and a blocker at 6, with a full length of 8: a current
        // distance of 5 gives 6, and 2.5 gives 2.
        if (!found && hit.distance > currentDistance) {
            if (depth == 0) {
                resultDistance = std::min(hit.distance, fullLength);
                found = true;
            } else if (h >= 0.0f) {
                resultDistance = std::min(h, fullLength);
                found = true;
            }
        }
        if (hit.kind == 0) {
            if (depth == 0) h = hit.distance;
            ++depth;
            // A class 1 solid ends the walk, so open space behind it is not considered; other
            // classes can be passed.
            if (hit.cls == 1) break;
        } else {
            --depth;
        }
    }
    // 6.
    if (found) return;
    // No hit settled it: the line ends in the open, or inside a solid whose near side is h, or no
    // open stretch was met. The last case gives -1, which Shorten tests for.
    if (depth == 0)
        resultDistance = fullLength;
    else if (h >= 0.0f)
        resultDistance = std::min(h, fullLength); // a cast past the camera never answers beyond it
    else
        resultDistance = -1.0f;
}

void CollisionProbe::RunJob(void*, void* probe) {
    static_cast<CollisionProbe*>(probe)->Run();
}

void CollisionProbe::AddHit(const collision::QueryHit& hit, int32_t kind) {
    // 1.
    if (hits == nullptr || hitCount >= hitCapacity) return;
    // 2-3.
    goGameObject* owner = hit.client != nullptr ? hit.client->owner : nullptr;
    int32_t cls = 1;
    if (owner != nullptr) {
        if (IsVolume(owner)) {
            cls = 0;
        } else {
            // An answer of -1 leaves the hit out altogether, 0 or more is taken as the class, and
            // other negative values, like a missing callback, count as a blocker.
            const int32_t answer = g_creatures.classify != nullptr ? g_creatures.classify(owner) : -2;
            if (answer == -1) return;
            cls = answer >= 0 ? answer : 1;
        }
    }
    if (cls == 1 && hit.fraction == 0.0f) return; // a sweep that starts inside the blocker
    // 4.
    CollisionProbeHit& out = hits[hitCount++];
    out.kind = kind;
    out.cls = cls;
    out.fraction = hit.fraction;
    out.point = Vec4_Add(segmentFrom, Vec4_Scale(Vec4_Sub(segmentTo, segmentFrom), hit.fraction));
    // Measured from the start for both casts, so entries and exits share one scale.
    out.distance = Dot3(Vec4_Sub(out.point, start), direction);
}

int CollisionProbe::EntryHit(const collision::QueryFilter* filter, collision::QueryHit* hit, int,
                             const collision::QueryFilter*) {
    static_cast<CollisionProbe*>(filter->userData)->AddHit(*hit, 0);
    // Returning 1 drops the hit from the query; the list holds the surfaces, and Run does not read
    // forwardResult.
    return 1;
}

int CollisionProbe::ExitHit(const collision::QueryFilter* filter, collision::QueryHit* hit, int,
                            const collision::QueryFilter*) {
    static_cast<CollisionProbe*>(filter->userData)->AddHit(*hit, 1);
    return 1;
}

// Valid just while the probes are built; CollisionProbes_Built tells.
CollisionProbe& CollisionProbe_Soft() {
    return *std::launder(reinterpret_cast<CollisionProbe*>(g_softBlock));
}

CollisionProbe& CollisionProbe_Hard() {
    return *std::launder(reinterpret_cast<CollisionProbe*>(g_hardBlock));
}

void CollisionProbes_Construct() {
    if (g_built) return;
    new (g_softBlock) CollisionProbe();
    new (g_hardBlock) CollisionProbe();
    CollisionProbe_Soft().name = "soft";
    CollisionProbe_Hard().name = "hard";
    g_built = true;
}

bool CollisionProbes_Built() {
    return g_built;
}

void CollisionProbes_Destroy() {
    // Clearing the flag afterwards makes a second call harmless and lets CollisionProbes_Construct
    // build the probes again.
    if (!g_built) return;
    CollisionProbe_Soft().~CollisionProbe();
    CollisionProbe_Hard().~CollisionProbe();
    g_built = false;
}

} // namespace camera
