// The reticle's casts: the job "ReticleSphereCastTask" and the immediate casts, their filter and
// the facts of the best hit. The job runs during the animation update: everything of the game it
// needs beyond the collision query was copied into its parameters at kick time (the combat
// status, the player's layer, the companion, the player plane). While it runs it reads only the
// candidates' active bits and attachment parents, their creatures' death state, combat flags and
// teams, and the marker lookup; the animation update writes none of these.
#include "gameplay/pickups/reticle.h"

#include "core/text/string_hash.h"
#include "core/threads/scheduler.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameplay/pickups/combat_status.h"

#include <cmath>

namespace {

// The first two masks differ only in bit 0x200, which leaveOut clears. The far aim's mask is the
// first one with bit 0x8 added.
constexpr uint32_t kReticleFilter = 0x10202;
constexpr uint32_t kReticleFilterNoCharacters = 0x10002;
constexpr uint32_t kFarAimFilter = 0x1020A;
constexpr float kFarAimLength = 100.0f;
constexpr float kFarAimAlong = 50.0f;

// The result is a point, with w 1. The number x is a distance only while direction has unit
// length, since nothing is normalised here.
Vec4 Along(const Vec4& origin, const Vec4& direction, float x) {
    return Vec4_Set(Vec4_GetX(origin) + Vec4_GetX(direction) * x,
                    Vec4_GetY(origin) + Vec4_GetY(direction) * x,
                    Vec4_GetZ(origin) + Vec4_GetZ(direction) * x, 1.0f);
}

Vec4 Load(const float v[4], float w) {
    return Vec4_Set(v[0], v[1], v[2], w);
}

float Distance(const Vec4& a, const Vec4& b) {
    const float x = Vec4_GetX(a) - Vec4_GetX(b), y = Vec4_GetY(a) - Vec4_GetY(b),
                z = Vec4_GetZ(a) - Vec4_GetZ(b);
    return std::sqrt(x * x + y * y + z * z);
}

/// The creature behind an object: its controller, else the first soldier up its parents.
goSoldier* CreatureOf(goGameObject* object) {
    // The kind is tested first, so controllers of other kinds never reach the cast. A creature
    // controller that is no goSoldier falls through to the search up the parents.
    if (object->controller != nullptr && object->controller->kind == kGoControllerCreature)
        if (auto* soldier = dynamic_cast<goSoldier*>(object->controller)) return soldier;
    return dynamic_cast<goSoldier*>(goGameObject_FindSoldierUp(object));
}

// It lives on the stack of Reticle_RunCast and reaches the callback through filter.userData, so it
// is good only until the query returns. The son target gathers here over all the calls of one
// cast.
struct CastContext {
    const ReticleCastParams* params;
    ReticleSonTarget son;
};

// Returning 1 drops the hit and 0 keeps it as a candidate. The son target is noted only after the
// skip tests, so a dropped hit can never become one.
int ReticleHitFilter(const collision::QueryFilter* filter, collision::QueryHit* hit, int,
                     const collision::QueryFilter*) {
    auto* ctx = static_cast<CastContext*>(filter->userData);
    const ReticleCastParams& p = *ctx->params;
    goGameObject* object = hit->client != nullptr ? hit->client->owner : nullptr;
    // Reticle_RunCast reports a best hit without an owner as no hit, so such hits are dropped here
    // and cannot hide an object behind them.
    if (object == nullptr) return 1;
    goSoldier* creature = CreatureOf(object);
    ReticleCandidate c{};
    c.objectActive = object->IsActive();
    // The object is not null by now, so a null ignoreObject or companion in the parameters matches
    // nothing.
    c.isIgnoreObject = object == p.ignoreObject;
    c.creatureDeadOrDying = creature != nullptr && creature->IsDeadOrDying();
    c.isCompanion = object == p.companion;
    c.surfaceLayer = 0xFFFF; // the surface records carry no layer the reticle knows of
    c.position = Load(hit->position, 1.0f);
    if (Reticle_FilterSkips(c, p.frame)) return 1;
    if (p.hasSonTarget != nullptr && p.hasSonTarget(object)) {
        const float distance = Distance(c.position, p.origin);
        // The nearest son target is kept whatever the order of the calls: hits at 6 and then 4
        // leave 4, and a later one at 5 changes nothing. At equal distances the earlier one stays.
        if (ctx->son.valid == 0 || distance < ctx->son.distance) {
            ReticleSonTarget& s = ctx->son;
            s.valid = 1;
            s.position = c.position;
            s.normal = Load(hit->normal, 0.0f);
            s.localPosition = Load(hit->localPosition, 1.0f);
            s.localNormal = Load(hit->localNormal, 0.0f);
            s.client = hit->client;
            s.shape = hit->attributes;
            s.nodeIndex = hit->nodeIndex;
            s.shapeIndex = hit->shapeIndex;
            s.distance = distance;
        }
    }
    // An object with a son target also stays a candidate for the ordinary hit; noting it does not
    // use it up.
    return 0;
}

} // namespace

// Shared by the job and the immediate casts. It reads no member of Reticle, only its parameters
// and the objects it hits, and it resets the facts first, so a miss leaves no trace of an earlier
// cast.
void Reticle_RunCast(const ReticleCastParams& p, ReticleHitFacts* out) {
    *out = ReticleHitFacts{};
    out->origin = p.origin;
    out->direction = p.direction;
    out->inCombat = p.frame.inCombat;
    out->joint = -1;
    CastContext ctx{&p, {}};
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = p.filterFlags;
    filter.ExcludeGameObject = p.player;
    filter.SourceGameObject = p.player;
    filter.hitCallback = &ReticleHitFilter;
    filter.userData = &ctx;
    alignas(16) float from[4], to[4];
    Vec4_Store(Vec4_WithW(p.origin, 1.0f), from);
    Vec4_Store(Along(p.origin, p.direction, p.length), to);
    collision::QueryHit hit;
    uint32_t count = 0;
    // A radius of 0 or less casts a plain ray; a positive one is given in all four components.
    if (p.radius > 0.0f) {
        const float radius[4] = {p.radius, p.radius, p.radius, p.radius};
        count = collision::CastFilteredSimple(from, to, radius, &filter, &hit);
    } else {
        count = collision::RayCast(from, to, &filter, &hit);
    }
    // This comes before the early return below, so a son target is handed on even when the cast
    // has no best hit.
    out->sonTarget = ctx.son;
    goGameObject* object = count != 0 && hit.client != nullptr ? hit.client->owner : nullptr;
    if (object == nullptr) return;
    out->hit = true;
    out->point = Load(hit.position, 1.0f);
    out->normal = Load(hit.normal, 0.0f);
    // The facts carry the id and not the pointer, because the job's facts are evaluated later, in
    // WaitCast.
    out->object = GameObjectId_Of(object);
    out->objectResolves = true;
    if (goSoldier* creature = CreatureOf(object)) {
        out->creature = true;
        out->creatureCombatFlags = Creature_CombatFlags(creature);
        out->creatureHostile = p.playerCreature != nullptr && Creature_IsHostileTo(creature, p.playerCreature);
    }
}

// Gathers on the calling thread what the cast needs from the host. On failure out is untouched,
// because the parameters are built in a local and copied at the end. It reads ignoreObject_, so
// callers must set that before the call.
bool Reticle::MakeCastParams(float length, float radius, bool leaveOut, ReticleCastParams* out) const {
    const ReticleHost& h = ReticleHost_Get();
    if (h.player == nullptr || !h.player()) return false;
    ReticleCastParams p;
    if (h.viewRay == nullptr || !h.viewRay(current_.camera, &p.origin, &p.direction)) return false;
    p.length = length;
    p.radius = radius;
    p.filterFlags = leaveOut ? kReticleFilterNoCharacters : kReticleFilter;
    p.player = h.playerObject != nullptr ? h.playerObject() : nullptr;
    p.ignoreObject = ignoreObject_;
    p.companion = h.companionObject != nullptr ? h.companionObject() : nullptr;
    p.playerCreature = h.playerCreature != nullptr ? h.playerCreature() : nullptr;
    p.hasSonTarget = h.hasSonTarget;
    // Without a player object the identity's last row stands in, which puts the player at the
    // world's origin.
    Mat44 world = Mat44_Identity();
    if (p.player != nullptr) p.player->transform.GetWorldMatrix(&world);
    Vec4 view = Vec4_UnitW(), forward = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    if (h.mainView != nullptr) h.mainView(&view, &forward);
    p.frame = Reticle_MakeCastFrame(world.r[3], forward, h.playerLayer != nullptr ? h.playerLayer() : 0xFFFF,
                                    CombatStatus_IsInCombat());
    *out = p;
    return true;
}

// The job argument is the address of job_ that StartCast gave to AddJobs. The facts are written
// into the same record the parameters came from.
void Reticle::CastJob(tb::Scheduler::JobParams*, uint64_t job, uint64_t) {
    auto* record = reinterpret_cast<CastJobRecord*>(job);
    Reticle_RunCast(record->params, &record->facts);
}

// Starts at most one cast at a time, since a running job still uses job_. Each successful start
// needs a WaitCast, even when the group ran the job at once, because only the wait evaluates the
// facts.
bool Reticle::StartCast() {
    if (castRunning_) return false;
    ReticleCastParams p;
    if (!MakeCastParams(current_.length, current_.radius, false, &p)) return false;
    // The ignore object is already in the parameters, and it counts for one started cast only.
    // When no parameters could be made it stays set for the next try.
    ignoreObject_ = nullptr;
    job_.params = p;
    job_.facts = ReticleHitFacts{};
    // Without a scheduler (tools, some tests) the group runs the job where it is added.
    group_.Init(JobGroup_FrameMemory(), 0, 0, 1, !Scheduler_IsRunning(), "ReticleSphereCastTask");
    uint64_t entry;
    JobEntry_Make(&entry, &Reticle::CastJob, 0);
    group_.AddJobs(&entry, reinterpret_cast<uint64_t>(&job_), 0, 1);
    group_.Kick();
    castRunning_ = true;
    return true;
}

bool Reticle::WaitCast(float dt) {
    if (!castRunning_) return false;
    group_.Wait(true);
    castRunning_ = false;
    // With dt 0 the finished cast is thrown away and the last result stays.
    if (dt != 0.0f) {
        // The length comes from the job's own parameters, as current_ may have changed since the
        // kick.
        EvaluateInto(job_.facts, job_.params.length, &result_);
        objectResolves_ = job_.facts.hit && job_.facts.objectResolves;
    }
    return true;
}

// The radius is 0, so this is a ray whatever current_.radius says. The ignore object travels
// through the member MakeCastParams reads and is cleared even on failure, so one set earlier for
// StartCast is gone too.
void Reticle::CastNow(bool leaveOut, goGameObject* ignore, float dt) {
    ignoreObject_ = ignore;
    ReticleCastParams p;
    const bool cast = MakeCastParams(current_.length, 0.0f, leaveOut, &p);
    ignoreObject_ = nullptr;
    if (dt == 0.0f) return;
    // Without a player or view ray the old target is dropped here, whereas a StartCast that fails
    // leaves the last result standing.
    if (!cast) {
        result_ = ReticleResult{};
        objectResolves_ = false;
        return;
    }
    ReticleHitFacts facts;
    Reticle_RunCast(p, &facts);
    EvaluateInto(facts, p.length, &result_);
    objectResolves_ = facts.hit && facts.objectResolves;
}

// Writes only to the caller's result and leaves result_ and objectResolves_ alone. A pending
// ignoreObject_ still applies, because MakeCastParams reads it.
bool Reticle::CastInto(float length, ReticleResult* out, float radius, bool leaveOut) const {
    ReticleCastParams p;
    if (out == nullptr || !MakeCastParams(length, radius, leaveOut, &p)) return false;
    ReticleHitFacts facts;
    Reticle_RunCast(p, &facts);
    EvaluateInto(facts, length, out);
    return true;
}

void Reticle::UpdateFarAim() {
    const ReticleHost& h = ReticleHost_Get();
    // Cleared first and set last, so any early return leaves the far aim marked invalid.
    farAim_.valid = 0;
    Vec4 origin, direction;
    if (h.levelsLoaded == nullptr || !h.levelsLoaded() || h.player == nullptr || !h.player() ||
        h.viewRay == nullptr || !h.viewRay(StringHash64NoCase("goret_aim"), &origin, &direction))
        return;
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = kFarAimFilter;
    filter.ExcludeGameObject = h.playerObject != nullptr ? h.playerObject() : nullptr;
    filter.SourceGameObject = h.companionObject != nullptr ? h.companionObject() : nullptr;
    alignas(16) float from[4], to[4];
    Vec4_Store(Vec4_WithW(origin, 1.0f), from);
    Vec4_Store(Along(origin, direction, kFarAimLength), to);
    collision::QueryHit hit;
    const bool hitSomething = collision::RayCast(from, to, &filter, &hit) != 0 && hit.client != nullptr;
    farAim_.hit = hitSomething ? 1 : 0;
    // A miss still gives a point, 100 along the ray. The point in along is at 50 whatever was hit,
    // so with a hit at 20 it lies behind that hit.
    farAim_.point = hitSomething ? Load(hit.position, 1.0f) : Along(origin, direction, kFarAimLength);
    farAim_.along = Along(origin, direction, kFarAimAlong);
    farAim_.valid = 1;
}
