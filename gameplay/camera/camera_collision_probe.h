// The camera's collision probe: how far the camera may stand from its pivot along the line
// pivot-to-camera before geometry gets in the way, for one sphere radius. It sweeps the sphere
// out to the camera and back, records every surface entered and left, sorts them along the
// line and walks them for the farthest free distance. Two probes live for the program ("soft",
// radius 0.25, and "hard"); the soft one may run as a job while the hard one runs on the
// camera's thread. A probe touches only its own record.
//
//   camera::CollisionProbe& hard = camera::CollisionProbe_Hard();
//   hard.Setup(pivot, cameraMatrix, current, near, radius, filter, &EntryHit, &ExitHit, "hard");
//   hard.Run();
//   float free = hard.resultDistance;   // -1: no free place
#pragma once

#include "core/math/mat44.h"
#include "engine/physics/collision_query.h"

#include <cstdint>

class goGameObject;

namespace camera {

struct CollisionProbeHit {
    int32_t kind = 0;   // 0 entry (forward sweep), 1 exit (backward sweep)
    int32_t cls = 3;    // 0 volume, 1 blocker, 2 the player; 3 unset
    float distance = -1.0f;
    float fraction = -1.0f;
    Vec4 point = Vec4_Zero();
};

constexpr uint32_t kProbeHitCapacity = 128;
constexpr uint32_t kProbeHitBlockBytes = 4096;
constexpr uint32_t kProbeMaskWord = 0x10202;
static_assert(sizeof(CollisionProbeHit) * kProbeHitCapacity <= kProbeHitBlockBytes);

/// What the probe asks of the creature code about a hit's owner object: the class of a
/// creature's hit (0 or 2), -1 to drop it, -2 when the object has no creature (or one in mode 2),
/// which the probe takes as a blocker. Unset: no creature.
struct ProbeCreatureAnswers {
    int32_t (*classify)(goGameObject* owner) = nullptr;
};
ProbeCreatureAnswers& Probe_CreatureAnswers();

class CollisionProbe {
public:
    /// The hit block from the current heap (4096 bytes, alignment 8), capacity 128, everything
    /// else empty.
    CollisionProbe();
    ~CollisionProbe();
    CollisionProbe(const CollisionProbe&) = delete;
    CollisionProbe& operator=(const CollisionProbe&) = delete;

    void Setup(Vec4 pivot, const Mat44& cameraMatrix, float currentDistance, float forwardOffset, float radius,
               const collision::QueryFilter& queryTemplate, collision::HitCallback entryCallback,
               collision::HitCallback exitCallback, const char* name);
    /// The two sweeps, the sort and the walk; the answer in resultDistance.
    void Run();
    static void RunJob(void* jobData, void* probe);
    /// The collector (kind 0 forward, 1 backward).
    void AddHit(const collision::QueryHit& hit, int32_t kind);
    /// The hit callbacks that hand each hit to the probe in the filter's user data and consume it.
    static int EntryHit(const collision::QueryFilter* filter, collision::QueryHit* hit, int, const collision::QueryFilter*);
    static int ExitHit(const collision::QueryFilter* filter, collision::QueryHit* hit, int, const collision::QueryFilter*);

    CollisionProbeHit* hits = nullptr;
    uint32_t hitCount = 0;
    uint32_t hitCapacity = 0;
    Vec4 start = Vec4_Zero();
    Vec4 target = Vec4_Zero();
    Vec4 direction = Vec4_Zero();
    Vec4 castEnd = Vec4_Zero();
    float castLength = 0.0f;
    float fullLength = 0.0f;
    float currentDistance = 0.0f;
    float resultDistance = 0.0f;
    float radius = 0.0f;
    Vec4 segmentFrom = Vec4_Zero();
    Vec4 segmentTo = Vec4_Zero();
    collision::QueryFilter forwardQuery{};
    collision::QueryHit forwardResult{};
    collision::QueryFilter backwardQuery{};
    collision::QueryHit backwardResult{};
    const char* name = nullptr;
};

/// The two program-wide probes (the start-up table's records) and their rows.
CollisionProbe& CollisionProbe_Soft();
CollisionProbe& CollisionProbe_Hard();
void CollisionProbes_Construct();
/// Whether the start-up made them (the shortening runs only then).
bool CollisionProbes_Built();
void CollisionProbes_Destroy();

} // namespace camera
