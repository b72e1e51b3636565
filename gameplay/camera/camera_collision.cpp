/*
 * Pulls the camera in along the line from a sweep origin near the pivot when something blocks that
 * line, and eases it out again. Prepare comes before Shorten in a frame, because it sets the
 * filter, near-plane sizes and sweep origin that the sweeps read. Shorten runs two probes over the
 * same line, merges their answers into AppliedDistance and Offset, and has Apply move the camera.
 * Those two fields carry over to the next frame, which keeps the easing continuous. Knowledge
 * about creatures comes in through the callbacks in g_answers.
 */
#include "gameplay/camera/camera_collision.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_point_queries.h"
#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_collision_probe.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_view.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <immintrin.h>

namespace camera {

namespace {

constexpr float kSoftRadius = 0.25f;
constexpr uint16_t kShortenJobTag = 0x2113;
constexpr uint32_t kShortenBatchSize = 32;
constexpr uint32_t kNearCreatureLayer = 512;

CollisionAnswers g_answers;

float Length3(Vec4 v) {
    return std::sqrt(Vec4_GetX(v) * Vec4_GetX(v) + Vec4_GetY(v) * Vec4_GetY(v) + Vec4_GetZ(v) * Vec4_GetZ(v));
}

// The point Near along the camera's viewing direction (camera space looks down -z).
Vec4 NearPlaneCentre(const Mat44& camera, float nearDistance) {
    return Vec4_Sub(camera.r[3], Vec4_Scale(camera.r[2], nearDistance));
}

// Shorten passes the address of the static soft probe and waits for the group, so the pointer
// stays valid while the job runs.
void SoftJob(tb::Scheduler::JobParams*, uint64_t probe, uint64_t) {
    reinterpret_cast<CollisionProbe*>(probe)->Run();
}

} // namespace

CollisionAnswers& Collision_Answers() {
    return g_answers;
}

CollisionTuning CollisionTuning_FromGlobals() {
    CollisionTuning t;
    // Without globals the zeros take effect: damping 0 makes CollisionDamp jump to its target,
    // capsule radius 0 makes PlayerCapsule return false, and displacement 0 makes
    // MeasureBehaviourRoom answer either 0 or 1.
    if (const dc::tCameraGlobals* g = Camera_Globals()) {
        t.damping = g->CollisionDamping;
        t.capsuleRadius = g->PlayerCapsuleRadius;
        t.capsuleHeight = g->PlayerCapsuleHeight;
        t.capsuleSlopeBase = g->PlayerCapsuleSlopeBase;
        t.capsuleSlopeTop = g->PlayerCapsuleSlopeTop;
        t.maxBehaviourDisplacement = g->MaxBehaviourDisplacement;
    }
    return t;
}

float CollisionDamp(float current, float target, float dt, float d) {
    if (dt < 1e-6f) return current;
    // The exponent makes the easing independent of frame rate: with d = 0.9 a step of 1/60 s keeps
    // 0.9 of the gap and one of 1/30 s keeps 0.81, the same as two short steps.
    const float k = d == 0.0f ? 0.0f : std::pow(d, dt * 60.0f);
    return current + (target - current) * (1.0f - k);
}

int IgnoreLinkedCreature(const collision::QueryFilter* filter, CollisionClient*, goGameObject* object,
                         const collision::QueryFilter*) {
    const auto* state = static_cast<const CollisionState*>(filter->userData);
    if (state == nullptr || g_answers.linkedToSubject == nullptr || object == nullptr) return 0;
    return g_answers.linkedToSubject(object, state->Subject) ? 1 : 0;
}

// Forgets the shortening, so the next Shorten starts from the camera's full distance. Tuning is
// left as it is.
void CollisionState::Reset() {
    Offset = 0.0f;
    AppliedDistance = 0.0f;
    LastCameraPosition = Vec4_Zero();
    BehaviourRoom = 1.0f;
    RotationSpeed = 0.0f;
    Filter = collision::QueryFilter::Defaults();
    Filter.ExcludeGameObject = nullptr;
    Filter.EntityType = 0x10002;
    Filter.CollidesWith = 64;
    Filter.controllerIncludeMask = ~0u;
    Filter.controllerExcludeMask = 0;
    Filter.groupIds[0] = Filter.groupIds[1] = -1;
    Filter.excludeDescendants = 0;
    Filter.objectCallback = nullptr;
    Filter.userData = nullptr;
    Subject = nullptr;
    Near = NearHalfWidth = NearHalfHeight = NearCornerRadius = 0.0f;
    SweepOrigin = Vec4_Zero();
}

// The corner radius is that of the smallest sphere around the near-plane centre that holds the
// whole rectangle. Near 0.1 with tangents 0.8 and 0.45 gives half sizes 0.08 and 0.045 and a
// radius of about 0.092.
void CollisionState::SetNearPlane(float nearDistance, float tanHalfX, float tanHalfY) {
    Near = std::fabs(nearDistance);
    NearHalfWidth = Near * tanHalfX;
    NearHalfHeight = Near * tanHalfY;
    NearCornerRadius = std::sqrt(NearHalfWidth * NearHalfWidth + NearHalfHeight * NearHalfHeight);
}

// When view 1 does not exist, the near-plane sizes set earlier stay in use.
void CollisionState::Prepare(const Orbit& orbit, goGameObject* subject, float facingYaw) {
    // 1.
    Filter.ExcludeGameObject =
        subject != nullptr && g_answers.ignoredParent != nullptr ? g_answers.ignoredParent(subject) : nullptr;
    Filter.EntityType = 0x10002;
    Filter.CollidesWith = 64;
    Filter.objectCallback = &IgnoreLinkedCreature;
    Filter.userData = this;
    Subject = subject;
    // 2.
    if (const View* main = GetView(1))
        SetNearPlane(Vec4_GetX(main->NegNear), Vec4_GetX(main->TanX), Vec4_GetX(main->TanY));
    // 3.
    const float theta = facingYaw * 0.017453292519943295f;
    // The yaw is in degrees: 0 moves the origin 0.25 along +z, 90 moves it 0.25 along +x.
    SweepOrigin = Vec4_Add(orbit.Pivot, Vec4_Set(kSoftRadius * std::sin(theta), 0.0f, kSoftRadius * std::cos(theta), 0.0f));
    SweepOrigin = Vec4_Set(Vec4_GetX(SweepOrigin), Vec4_GetY(SweepOrigin), Vec4_GetZ(SweepOrigin), 1.0f);
}

bool CollisionState::Shorten(Orbit* orbit, Mat44* camera, float dt, bool photoMode) {
    CollisionProbe& soft = CollisionProbe_Soft();
    CollisionProbe& hard = CollisionProbe_Hard();
    // 2.
    const float w = Length3(Vec4_Sub(camera->r[3], SweepOrigin));
    // A shortened camera keeps its old distance unless the new full one is smaller: applied 2 with
    // w = 5 gives Offset -3 and 2 again, while w = 1.5 gives Offset 0 and 1.5. A free camera
    // starts at w, so its own zoom is not damped.
    if (Offset != 0.0f) Offset = std::min(AppliedDistance - w, 0.0f);
    AppliedDistance = w + Offset;
    // 3.
    const float r = NearCornerRadius;
    // Setup shifts the sweep origin and the camera by the same near-plane offset, so probe
    // distances compare directly with w.
    soft.Setup(SweepOrigin, *camera, AppliedDistance, Near, kSoftRadius, Filter, &CollisionProbe::EntryHit,
               &CollisionProbe::ExitHit, "soft");
    hard.Setup(SweepOrigin, *camera, AppliedDistance, Near, r, Filter, &CollisionProbe::EntryHit,
               &CollisionProbe::ExitHit, "hard");
    // 1, 4. The soft sweep as the group's one job while the hard one runs here; nothing the
    // collector reads is written before the wait.
    if (r < kSoftRadius) {
        AtomicFrameAllocator* frame = FrameRegion_Current();
        void* memory = frame != nullptr ? frame->Allocate(sizeof(tb::Scheduler::JobGroup), 64) : nullptr;
        if (memory != nullptr && Scheduler_IsRunning()) {
            tb::Scheduler::JobGroup* group =
                JobGroup_Construct(memory, &frame->range, kShortenJobTag, 1, 1, false, "CameraShortenFrustum");
            group->batchSize = kShortenBatchSize;
            uint64_t entry;
            JobEntry_Make(&entry, &SoftJob, kShortenJobTag);
            group->AddJobs(&entry, reinterpret_cast<uint64_t>(&soft), 0, 1);
            group->Kick();
            hard.Run();
            group->Wait(true);
            assert(JobGroup_IsDone(group));
        } else {
            soft.Run(); // no frame memory or workers: both here
            hard.Run();
        }
    } else {
        hard.Run(); // the soft result stays its configured full length
    }
    // 5.
    const float rs = soft.resultDistance;
    // A negative soft answer means no free place was found; u then holds the current distance.
    float u = AppliedDistance;
    if (rs >= 0.0f) {
        // The 0.25 sphere meets a facing wall 0.25 - r earlier than the hard one, so that
        // difference is added back. With w = 5, r = 0.1 and rs = 3 the goal is 3.15; from an
        // applied 5, damping 0.9 at 1/60 s gives u = 4.815.
        u = std::min(rs + kSoftRadius - r, w);
        if (!photoMode) u = CollisionDamp(AppliedDistance, u, dt, Tuning.damping);
    }
    // 6.
    const float v = hard.resultDistance;
    // The hard answer limits without easing: u = 4.815 and v = 3.2 give 3.2 in this frame. A
    // negative v means no free place on the line, and the camera is eased towards the sweep
    // origin, in photo mode too.
    const float a = v >= 0.0f ? std::min(u, v) : CollisionDamp(AppliedDistance, 0.0f, dt, Tuning.damping);
    // 7.
    AppliedDistance = a;
    Offset = a - w;
    Apply(orbit, camera);
    // Read after Apply, which zeroes an Offset smaller than 0.001, so such a remainder counts as
    // not shortened.
    return Offset != 0.0f;
}

void CollisionState::Apply(Orbit* orbit, Mat44* camera) {
    const Vec4 d = Vec4_Sub(camera->r[3], SweepOrigin);
    // Damping approaches the full distance without quite arriving, so the last 0.001 is dropped
    // here and the next Shorten starts from w again.
    if (std::fabs(Offset) >= 0.001f) {
        const float squared = Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetY(d) * Vec4_GetY(d) + Vec4_GetZ(d) * Vec4_GetZ(d);
        const Vec4 unit = squared > 1e-30f ? Vec4_Scale(d, 1.0f / std::sqrt(squared)) : d;
        const Vec4 p = Vec4_Add(SweepOrigin, Vec4_Scale(unit, AppliedDistance));
        camera->r[3] = Vec4_Set(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p), 1.0f);
        if (orbit != nullptr) OrbitFromMatrix(*camera, orbit);
    } else {
        AppliedDistance = Length3(d);
        Offset = 0.0f;
    }
}

bool CollisionState::PlayerCapsule(Vec4 c, float yaw, Vec4 j, float scale, Vec4* lifted) {
    const CollisionTuning& g = Tuning;
    // 1. The joint in the frame of the camera's position and yaw; h its depth in front.
    const Mat44 frame = AnglesToMatrix(0.0f, yaw, 0.0f);
    const Vec4 rel = Vec4_Sub(j, c);
    const float h = -(Vec4_GetX(rel) * Vec4_GetX(frame.r[2]) + Vec4_GetY(rel) * Vec4_GetY(frame.r[2]) +
                      Vec4_GetZ(rel) * Vec4_GetZ(frame.r[2]));
    // 2. A capsule without radius lifts nothing.
    const float r = scale * g.capsuleRadius;
    // A joint further in front than the radius is out of reach. One behind the camera has a
    // negative h, passes, and gets t = 1 below. The negated comparison also turns away a NaN
    // radius.
    if (!(r > 0.0f) || r < h) return false;
    const float below = Vec4_GetY(c) - Vec4_GetY(j);
    if (below < -0.1f) return false;
    // 3. Never lowers the camera.
    const float t = std::clamp((r - h) / r, 0.0f, 1.0f);
    // t is 0 at the capsule's edge and 1 at the joint: r = 1 and h = 0.25 give 0.75. Height the
    // camera already has is subtracted: an eased height of 1.6 with below = 0.5 lifts by 1.1.
    const float lift = scale * g.capsuleHeight * Ease(t, g.capsuleSlopeBase, g.capsuleSlopeTop) - below;
    if (!(lift >= 0.0f)) return false;
    // 4.
    *lifted = Vec4_Add(c, Vec4_Set(0.0f, lift, 0.0f, 0.0f));
    // MeasureBehaviourRoom begins by writing 1, so calling it after a lift loses this 0.
    BehaviourRoom = 0.0f;
    return true;
}

void CollisionState::MeasureBehaviourRoom(const Mat44& camera) {
    BehaviourRoom = 1.0f;
    const float maxDisplacement = Tuning.maxBehaviourDisplacement;
    float at[4];
    Vec4_Store(NearPlaneCentre(camera, Near), at);
    at[3] = 1.0f;
    // The near plane's sphere is widened by the largest displacement, so the depth of a hit tells
    // how much of that margin is taken.
    const float radius = NearCornerRadius + std::max(maxDisplacement, 0.0f);
    collision::QueryFilter filter = Filter;
    filter.wantDepth = collision::kQueryWantDepth;
    collision::QueryHit hit;
    hit.Clear();
    if (collision::QueryPointRadius(at, radius, &filter, &hit) == 0) return;
    // No room to measure by: an overlap leaves none.
    if (!(maxDisplacement > 0.0f)) {
        BehaviourRoom = 0.0f;
        return;
    }
    // With a displacement of 0.5, a depth of 0.2 leaves 0.6 of the room, and 0.5 or more leaves
    // none.
    BehaviourRoom = std::clamp(1.0f - hit.depth / maxDisplacement, 0.0f, 1.0f);
}

bool CollisionState::MarkNearCreatures(const Mat44& camera) {
    float at[4];
    Vec4_Store(NearPlaneCentre(camera, Near), at);
    at[3] = 1.0f;
    // Starts from the defaults and takes over just the excluded object: userData is a bool here,
    // not the state that IgnoreLinkedCreature reads.
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.ExcludeGameObject = Filter.ExcludeGameObject;
    filter.EntityType = kNearCreatureLayer;
    filter.CollidesWith = ~0u;
    // Every overlapping shape passes the callback, which marks its creature and drops the hit.
    filter.hitCallback = [](const collision::QueryFilter* f, collision::QueryHit* h, int,
                            const collision::QueryFilter*) {
        *static_cast<bool*>(f->userData) = true;
        if (h->client != nullptr && h->client->owner != nullptr && g_answers.markNearCreature != nullptr)
            (void)g_answers.markNearCreature(h->client->owner);
        return 1;
    };
    collision::QueryHit hit;
    hit.Clear();
    bool any = false;
    filter.userData = &any;
    collision::QueryPointRadius(at, NearCornerRadius + 0.1f, &filter, &hit);
    // True as soon as a shape overlapped, even if no creature was marked for it.
    return any;
}

} // namespace camera
