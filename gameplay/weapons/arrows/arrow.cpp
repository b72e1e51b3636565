/*
 * Creates arrows, flies them and turns what they meet into sticking, damage, payloads, sounds and
 * effects. A shot comes from an emitter's list or from a single request, and both end in
 * Arrow_Emit, which builds an Impl in a package's pool and gives it a script object. Each update
 * refreshes the target, steps the flight, sweeps the path just covered, and applies the kept hits
 * nearest first until the arrow is stuck. The game is reached mainly through the hooks in the
 * shared g_arrowWorld, where a missing hook drops its effect or selects a default. Live arrows
 * form a linked list, joined in the constructor and left in the destructor.
 */
#include "gameplay/weapons/arrows/arrow.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/hits/hit_types.h"
#include "gameobjects/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace arrows {

namespace {

ArrowWorld g_arrowWorld;
// Head of the doubly linked list of live arrows, newest first. The links are members of Impl, so
// joining and leaving allocate nothing.
Impl* g_live = nullptr;
int32_t g_liveCount = 0;

// Turns an offset measured along the frame's axes into a world offset. The frame's position is not
// added; callers add or subtract it themselves.
F3 ArrowAlong(const ArrowFrame& f, F3 offset) {
    return f.x * offset.x + f.y * offset.y + f.z * offset.z;
}

F3 ArrowHalfVector(const dc::tVector3& v) {
    return {v.X.Get(), v.Y.Get(), v.Z.Get()};
}

// Null and empty strings both count as unnamed, so callers test this before hashing a name.
bool ArrowNamed(const char* name) {
    return name != nullptr && name[0] != '\0';
}

/// The point in the frame's space; false for a frame with no inverse.
bool ArrowInFrame(const ArrowFrame& f, F3 point, bool direction, F3* out) {
    // The three cross products divided by the determinant form the inverse, so the axes need not
    // be unit length or perpendicular. With axes scaled by 2, det is 8 and yz is (4,0,0), so a
    // point 2 along world x comes out as 2 * 4 / 8 = 1.
    const F3 yz = Cross(f.y, f.z), zx = Cross(f.z, f.x), xy = Cross(f.x, f.y);
    const float det = Dot(f.x, yz);
    // Written as a negated comparison so that NaN is refused along with a flattened frame. The
    // output is left untouched on failure.
    if (!(std::fabs(det) > 1e-12f) || !std::isfinite(det)) return false;
    // A direction has no position, so the frame's origin is subtracted only for points.
    const F3 w = direction ? point : point - f.p;
    *out = F3{Dot(w, yz), Dot(w, zx), Dot(w, xy)} * (1.0f / det);
    return true;
}

/// The package made current for the allocations of one shot, restored after.
class ScopedHeap {
public:
    // wads_ is set only after a push, which keeps the pop in the destructor paired with it. With
    // no server or no heap, both steps are skipped.
    explicit ScopedHeap(wadContext* heap) {
        svrServerBase* wads = svrGetServer(kWadServerId);
        if (wads != nullptr && heap != nullptr) {
            wads->PushContext(heap);
            wads_ = wads;
        }
    }
    ~ScopedHeap() {
        if (wads_ != nullptr) wads_->PopContext();
    }
    ScopedHeap(const ScopedHeap&) = delete;
    ScopedHeap& operator=(const ScopedHeap&) = delete;

private:
    svrServerBase* wads_ = nullptr;
};

} // namespace

// Copies the table, so the caller's need not outlive the call. Null puts back a
// default-constructed one.
void ArrowWorld_Install(const ArrowWorld* world) {
    g_arrowWorld = world != nullptr ? *world : ArrowWorld{};
}

const ArrowWorld& ArrowWorld_Current() {
    return g_arrowWorld;
}

// The surface record is read by byte offset: part id at 0, flags at 4 to 7, kind at 8. The three
// readers answer 0 for a null surface.
int32_t ArrowSurface_PartId(const uint8_t* surface) {
    return surface != nullptr ? int32_t(surface[0]) : 0;
}

uint32_t ArrowSurface_Flags(const uint8_t* surface) {
    uint32_t flags = 0;
    // Copied bytewise because a byte pointer promises no alignment for a 32-bit read.
    if (surface != nullptr) std::memcpy(&flags, surface + 4, sizeof flags);
    return flags;
}

uint8_t ArrowSurface_Kind(const uint8_t* surface) {
    return surface != nullptr ? surface[8] : uint8_t{0};
}

// Anything without an object or a creature counts as sheet, and so does a creature the hook names.
// Sheet hits skip the hurt-volume test, the defence and creature damage, so this answer picks the
// whole path of a hit.
bool ArrowHit_IsSheet(const ArrowCandidate& c) {
    return c.object == 0 || c.creature == 0 ||
           (g_arrowWorld.sheetForArrows != nullptr && g_arrowWorld.sheetForArrows(c.creature));
}

// Works out the force and torque for a struck rigid body. With mass 2, velocity 30 along z and a
// record of Away 10 with Up and Right 0, the force is 30 + 10 / 2 = 35 along z. The outputs are
// written only when it returns true.
bool ArrowHit_Push(const dc::tCollision& collision, int32_t locomotionState, F3 velocity, float mass,
                   F3 hitPoint, F3 bodyPosition, F3* force, F3* torque) {
    if (!(mass > 0) || !std::isfinite(mass)) return false; // no body to speak of: nothing to divide by
    // States 1 and 2 take the ground record and 3 to 6 the air record. For other states the
    // pointer stays null and no record is read.
    const dc::tImpulse* record = locomotionState == 1 || locomotionState == 2   ? &collision.GroundImpulse
                                 : locomotionState >= 3 && locomotionState <= 6 ? &collision.AirImpulse
                                                                                : nullptr;
    F3 impulse;
    if (record != nullptr) {
        // Away runs along the flight, Up along world y, and Right along their cross product. For
        // an arrow flying straight up or down that product is zero, so Right adds nothing.
        const F3 along = Normalized(velocity), up{0, 1, 0};
        impulse = along * record->Away.Get() + up * record->Up.Get() + Cross(along, up) * record->Right.Get();
    }
    *force = velocity + impulse * (1.0f / mass);
    *torque = Cross(hitPoint - bodyPosition, *force);
    return true;
}

// Asks the creature's defence about one hit. The unblockable flag cancels a block but leaves a
// parry standing.
void ArrowHit_ClassifyDefence(const dc::tArrow& arrow, uint64_t shooter, uint64_t creature, int32_t joint,
                              uint32_t partMask, F3 velocity, bool sheet, bool* blocked, bool* parried) {
    *blocked = false;
    *parried = false;
    if (sheet || creature == 0 || g_arrowWorld.defend == nullptr) return;
    // The answer is a set of bits, so a hit can be blocked and parried at once; ApplyDefendedHit
    // and DeliverPayload both handle that case.
    const uint32_t answer = g_arrowWorld.defend(creature, shooter, &arrow, joint, partMask, velocity);
    *parried = (answer & kArrowDefenceParried) != 0;
    *blocked =
        (answer & kArrowDefenceBlocked) != 0 && (arrow.Collision.Flags & eHitFlags::kFUnblockable) == 0;
}

// Expresses the arrow's resting pose in the joint's space, so that an arrow attached there follows
// the joint. The result is written only once all three axes and the position have converted.
bool ArrowStick_LocalFrame(const ArrowFrame& arrow, F3 hitPoint, F3 stickOffset, const ArrowFrame& joint,
                           ArrowFrame* local) {
    ArrowFrame world = arrow;
    // Backs the origin off so that the stick point, not the origin, lies on the hit. For a hit at
    // z = 10 and an offset of 2 along an arrow pointing down z, the origin goes to z = 8.
    world.p = hitPoint - ArrowAlong(arrow, stickOffset);
    ArrowFrame out;
    if (!ArrowInFrame(joint, world.x, true, &out.x) || !ArrowInFrame(joint, world.y, true, &out.y) ||
        !ArrowInFrame(joint, world.z, true, &out.z) || !ArrowInFrame(joint, world.p, false, &out.p))
        return false;
    *local = out;
    return true;
}

// Needs a non-null desc.arrow, which Arrow_Emit checks; emitter and emit may be null. The records
// are kept by pointer, so they have to outlive the arrow.
Impl::Impl(const ArrowEmitDesc& desc) : desc_(desc) {
    // Joins at the head of the list, so g_live is the newest arrow.
    nextLive_ = g_live;
    if (g_live != nullptr) g_live->prevLive_ = this;
    g_live = this;
    ++g_liveCount;

    const F3 start = ComputeStartPosition();
    ArrowFlight_Init(&flight_, desc_.arrow, start);
    // A fixed target point wins, then the target object's point. The start position stays when
    // neither gives one.
    flight_.targetPoint = desc_.hasTargetPoint ? desc_.targetPoint : start;
    if (!desc_.hasTargetPoint && desc_.target != 0) (void)TargetPointOnObject(&flight_.targetPoint);
    ArrowFrame spawnFrame;
    spawnFrame.p = start;
    const dc::tArrow& record = *desc_.arrow;
    // A nameless record or a missing hook leaves object_ at 0, and the first update then stops the
    // flight.
    if (g_arrowWorld.spawn != nullptr && ArrowNamed(record.ArrowGOName))
        object_ = g_arrowWorld.spawn(StringHash64NoCase(record.ArrowGOName), spawnFrame);
    if (g_arrowWorld.spawn != nullptr && ArrowNamed(record.TrailGOName))
        trail_ = g_arrowWorld.spawn(StringHash64NoCase(record.TrailGOName), spawnFrame);
    // The token moves to the visual object, so it exists only now; it is held for the life.
    if (object_ != 0 && desc_.emitter != nullptr && desc_.emitter->ConsumeToken != 0 &&
        g_arrowWorld.takeToken != nullptr)
        g_arrowWorld.takeToken(desc_.shooter, desc_.emitter->ConsumeToken, object_);
    // Kept as a member because both the sweep hook and AcceptCandidate need it.
    ignoreCreatures_ = (record.Flags & kFIgnoreCreature) != 0;
    // A player's arrow keeps the player's clock, whatever slows its parents.
    if (object_ != 0 && g_arrowWorld.playerControlled != nullptr &&
        g_arrowWorld.playerControlled(desc_.shooter) && g_arrowWorld.setTimeGroup != nullptr)
        g_arrowWorld.setTimeGroup(object_, 2);
    // Places the visual at its start at once, with opacity 1, without waiting for the first
    // update.
    if (object_ != 0 && g_arrowWorld.place != nullptr) g_arrowWorld.place(object_, &spawnFrame, 1.0f);
}

Impl::~Impl() {
    // An arrow that reported no creature hit reports creature 0 and damage 0 here. Sheet hits and
    // defended hits do not set outcomeReported_, so they end this way too.
    if (desc_.reportOutcome && !outcomeReported_ && g_arrowWorld.reportOutcome != nullptr)
        g_arrowWorld.reportOutcome(kArrowReportKind, 0, desc_.shooter, 0.0f);
    if (collisionFx_ != 0 && g_arrowWorld.stopEffect != nullptr) g_arrowWorld.stopEffect(collisionFx_);
    if (object_ != 0) {
        // Object 0 with joint -1 detaches. It comes before the release below, so the visual no
        // longer hangs on what it struck when its fade starts.
        if ((desc_.arrow->Flags & kFDetachWhenDestroyed) != 0 && g_arrowWorld.attach != nullptr)
            g_arrowWorld.attach(object_, 0, -1, nullptr);
        // The tokens hang on the visual object, so they are released while its handle is still
        // held.
        if (g_arrowWorld.releaseTokens != nullptr) g_arrowWorld.releaseTokens(object_);
    }
    const float fade = desc_.arrow->FadeTime;
    if (object_ != 0 && g_arrowWorld.release != nullptr) g_arrowWorld.release(object_, fade);
    if (trail_ != 0 && g_arrowWorld.release != nullptr) g_arrowWorld.release(trail_, fade);
    // Leaves the live list. Without a newer neighbour this arrow was the head, so g_live moves on
    // to the next one.
    if (prevLive_ != nullptr)
        prevLive_->nextLive_ = nextLive_;
    else
        g_live = nextLive_;
    if (nextLive_ != nullptr) nextLive_->prevLive_ = prevLive_;
    --g_liveCount;
}

// Resolves the handle on each call and keeps no pointer, so callers should expect null once the
// visual has gone.
goGameObject* Impl::GetGameObject() {
    return object_ != 0 && g_arrowWorld.resolve != nullptr ? g_arrowWorld.resolve(object_) : nullptr;
}

// Gravity belongs to the current movement record and may change when the flight moves to another
// one. It is stored as a positive amount and returned pointing down y, or as zero when there is no
// record.
void Impl::GetGravity(float out[4]) const {
    const dc::tArrowMovement* m = Arrow_Movement(*desc_.arrow, flight_.movementIndex);
    out[0] = 0;
    out[1] = m != nullptr ? -m->Gravity : 0.0f;
    out[2] = 0;
    out[3] = 0;
}

// Builds a frame whose z axis is the aim. The source is the given start transform, else the
// emitter's aim joint, else the shooter's own frame, else a default frame.
ArrowFrame Impl::ComputeAimTransform() const {
    ArrowFrame frame;
    bool jointFound = false;
    if (desc_.useStartTransform) {
        frame = desc_.startTransform;
    } else {
        const dc::tArrowEmitter* e = desc_.emitter;
        jointFound = e != nullptr && ArrowNamed(e->AimJoint) && g_arrowWorld.jointFrame != nullptr &&
                     g_arrowWorld.jointFrame(desc_.shooter, StringHash64NoCase(e->AimJoint), -1, &frame);
        if (!jointFound &&
            (g_arrowWorld.objectFrame == nullptr || !g_arrowWorld.objectFrame(desc_.shooter, &frame)))
            frame = ArrowFrame{};
    }
    // The direction in the emitter is relative to the aim joint, so it is used only when that
    // joint was found. Other sources aim along their own z axis.
    const F3 local =
        desc_.emitter != nullptr && jointFound ? ArrowHalfVector(desc_.emitter->AimJointDir) : F3{0, 0, 1};
    ArrowFrame aim;
    aim.z = Normalized(ArrowAlong(frame, local));
    // Picks a side axis that is not nearly parallel to the aim, since their cross product would
    // shrink towards zero. An aim along frame.x has a dot product of 1, so frame.y is used.
    const F3 from = std::fabs(Dot(aim.z, frame.x)) >= 0.7f ? frame.y : frame.x;
    // With side axis x, z cross x gives y and y cross z gives x. An aim along z of an orthonormal
    // frame therefore returns that same frame.
    aim.y = Normalized(Cross(aim.z, from));
    aim.x = Cross(aim.y, aim.z);
    aim.p = frame.p;
    return aim;
}

// Finds where the arrow leaves. The two empty branches below are intended: the joint lookup in
// each condition has already filled the frame.
F3 Impl::ComputeStartPosition() const {
    ArrowFrame frame;
    const dc::tArrowEmitter_tEmit* emit = desc_.emit;
    if (desc_.useStartTransform) {
        frame = desc_.startTransform;
    } else if (emit != nullptr && ArrowNamed(emit->EmitJoint) && g_arrowWorld.jointFrame != nullptr &&
               g_arrowWorld.jointFrame(desc_.shooter, StringHash64NoCase(emit->EmitJoint), -1, &frame)) {
    } else if (desc_.startJoint >= 0 && g_arrowWorld.jointFrame != nullptr &&
               g_arrowWorld.jointFrame(desc_.shooter, 0, desc_.startJoint, &frame)) {
    } else {
        // With no usable joint the start is taken from the aim frame, so offsets are measured
        // along the aim.
        frame = ComputeAimTransform();
    }
    // A shot from an emitter list uses that entry's offset; a request has no entry and brings its
    // own.
    const F3 offset = emit != nullptr ? ArrowHalfVector(emit->EmitOffset) : desc_.startOffset;
    // The shot's scale places it within the muzzle radius, and the same distance is applied along
    // x and y. Scale 0.5 with radius 0.2 moves it 0.1 on each axis. Without an emit entry or an
    // emitter it is 0.
    const float muzzle = (emit != nullptr ? emit->Scale : 0.0f) *
                         (desc_.emitter != nullptr ? desc_.emitter->MuzzleRadius : 0.0f);
    return frame.p + ArrowAlong(frame, offset) + frame.x * muzzle + frame.y * muzzle;
}

// Rebuilt for each flight step, so steering sees the shooter's present frame and aim joint.
ArrowAim Impl::Aim() const {
    ArrowAim aim;
    aim.emitter = desc_.emitter;
    aim.emit = desc_.emit;
    aim.hasShooter = desc_.shooter != 0 && g_arrowWorld.objectFrame != nullptr &&
                     g_arrowWorld.objectFrame(desc_.shooter, &aim.shooterFrame);
    const dc::tArrowEmitter* e = desc_.emitter;
    // The aim joint steers only a shot that has a living frame for its shooter and nothing else to
    // aim at: no fixed point and no target object.
    aim.useAimTransform = aim.hasShooter && e != nullptr && ArrowNamed(e->AimJoint) &&
                          !desc_.hasTargetPoint && desc_.target == 0;
    if (aim.useAimTransform) aim.aimDirection = ComputeAimTransform().z;
    return aim;
}

// Called before the flight step, so that the step steers towards this update's target point.
// Without a target object the default answer is returned.
ArrowTarget Impl::RefreshTargets() {
    ArrowTarget target;
    if (desc_.target == 0) return target;
    // TargetPointOnObject writes only on success, so a target that can no longer be found leaves
    // the last known point in place.
    if (!desc_.hasTargetPoint) (void)TargetPointOnObject(&flight_.targetPoint);
    const int32_t state =
        g_arrowWorld.creatureState != nullptr ? g_arrowWorld.creatureState(desc_.target) : 0;
    // State 0 means not a creature, 2 dead or dying, 3 not to be targeted. Other values mean a
    // plain creature. A missing hook reads as 0.
    target.isCreature = state != 0;
    target.deadOrDying = state == 2;
    target.doNotTarget = state == 3;
    return target;
}

bool Impl::TargetPointOnObject(F3* out) const {
    ArrowFrame frame;
    if (desc_.targetJoint >= 0 && g_arrowWorld.jointFrame != nullptr &&
        g_arrowWorld.jointFrame(desc_.target, 0, desc_.targetJoint, &frame)) {
        // The offset is a point in the joint's frame, so the aim follows the joint.
        *out = frame.p + ArrowAlong(frame, desc_.targetOffset);
        return true;
    }
    // Falls back to the object's position. The offset is added here in world axes, so it does not
    // turn with the object as the joint case does.
    if (g_arrowWorld.objectFrame == nullptr || !g_arrowWorld.objectFrame(desc_.target, &frame)) return false;
    *out = frame.p + desc_.targetOffset;
    return true;
}

// Decides whether a swept candidate may count as a hit, and fills in the part mask and response
// for Record. An accepted sheet keeps mask 0 and the any-side response.
bool Impl::AcceptCandidate(const ArrowCandidate& c, uint32_t* partMask, int32_t* response) const {
    *partMask = 0;
    *response = kArrowResponseAnySide;
    // The shooter is compared both as object and as creature, since a candidate carries both
    // handles.
    if (desc_.shooter != 0 && (c.object == desc_.shooter || c.creature == desc_.shooter)) return false;
    // The creature that parried is skipped from then on, so the arrow can fly on through it and
    // not be parried again at each update.
    if (c.creature != 0 && (ignoreCreatures_ || c.creature == parriedBy_)) return false;
    // A rider's arrow leaves what it rides alone when the emitter asks.
    if (desc_.emitter != nullptr && (desc_.emitter->Flags & kFDoNotHitParent) != 0 && c.creature != 0 &&
        g_arrowWorld.parentOf != nullptr && g_arrowWorld.parentOf(desc_.shooter) == c.creature)
        return false;
    const bool sheet = ArrowHit_IsSheet(c);
    const uint32_t only = desc_.arrow->Collision.Flags;
    if (!sheet) {
        // Of a creature only its hurt volumes stop arrows; the rest of its shapes let them by.
        if ((ArrowSurface_Flags(c.surface) & kArrowSurfaceHittablePart) == 0) return false;
        // Tested for creatures only; sheets still pass under this flag.
        if ((only & eHitFlags::kFOnlyHitEnvironment) != 0) return false;
    }
    // Without piercing, a surface well behind the closest one is hidden by it.
    if ((desc_.arrow->Flags & kFPierceEnvironment) == 0 && c.fraction + 0.01f > closest_) return false;
    if (sheet) return true;
    // Without the hook every creature counts as not player controlled, so it fails the player-only
    // flag and passes the AI-only one.
    const bool player = g_arrowWorld.playerControlled != nullptr && g_arrowWorld.playerControlled(c.creature);
    if (player && (only & eHitFlags::kFOnlyHitAI) != 0) return false;
    if (!player && (only & eHitFlags::kFOnlyHitPlayer) != 0) return false;
    if ((only & eHitFlags::kFOnlyHitTarget) != 0 && c.creature != desc_.target) return false;
    *partMask = g_arrowWorld.partMask != nullptr
                    ? g_arrowWorld.partMask(c.creature, ArrowSurface_PartId(c.surface))
                    : kArrowDefaultPartMask;
    bool enabled = true;
    if (g_arrowWorld.hitResponse != nullptr) {
        // The hook has a veto through enabled. A response other than inside or outside is stored
        // as any side, so later code has three values to handle.
        const int32_t r = g_arrowWorld.hitResponse(c.creature, desc_.shooter, desc_.arrow, *partMask,
                                                   flight_.velocity, &enabled);
        *response = r == kArrowResponseOutside || r == kArrowResponseInside ? r : kArrowResponseAnySide;
    }
    return enabled;
}

// Adds an accepted candidate to this update's hits. One object gives one record, except that an
// arrow that pierces the environment keeps each sheet surface it crosses.
void Impl::Record(const ArrowCandidate& c, uint32_t partMask, int32_t response) {
    const bool sheet = ArrowHit_IsSheet(c);
    if (!(sheet && (desc_.arrow->Flags & kFPierceEnvironment) != 0)) {
        for (int32_t i = 0; i < hitCount_; ++i) {
            ArrowHit& kept = hits_[i];
            // Surfaces without an object all carry handle 0, so for an arrow that does not pierce
            // they share one record.
            if (kept.candidate.object != c.object) continue;
            if (c.fraction < kept.candidate.fraction) { // one record an object, the nearer
                kept.candidate = c;
                kept.part = ArrowSurface_PartId(c.surface);
                kept.partMask = partMask;
                kept.response = response;
            }
            closest_ = std::min(closest_, c.fraction);
            return;
        }
    }
    closest_ = std::min(closest_, c.fraction);
    if (hitCount_ >= kMaxArrowHits) {
        // Static, so the message appears once for the whole run and not once for each arrow.
        static bool s_logged = false;
        if (!s_logged) {
            s_logged = true;
            tb::DebugPrintf("arrow: more than %d hits in one update; the rest are dropped\n", kMaxArrowHits);
        }
        return;
    }
    ArrowHit& hit = hits_[hitCount_];
    // Slots are reused from update to update, since only hitCount_ is reset. The old contents are
    // cleared before filling.
    hit = ArrowHit{};
    hit.candidate = c;
    hit.part = ArrowSurface_PartId(c.surface);
    hit.partMask = partMask;
    hit.response = response;
    hit.sheet = sheet;
    // The defence is asked when the hit is recorded, before any hit of this update is applied. A
    // hit that is never reached because the arrow stuck earlier has still been asked about.
    ArrowHit_ClassifyDefence(*desc_.arrow, desc_.shooter, sheet ? 0 : c.creature, c.joint, partMask,
                             flight_.velocity, sheet, &hit.blocked, &hit.parried);
    ++hitCount_;
}

// Casts one path and records what AcceptCandidate lets through. It adds to hits_ and does not
// clear it; Update resets the count.
void Impl::Sweep(F3 from, F3 to) {
    // Fractions are relative to one cast, so the closest one cannot carry over from an earlier
    // sweep.
    closest_ = kNoFraction;
    if (g_arrowWorld.sweep == nullptr) return;
    const float radius = desc_.arrow->CollisionRadius;
    if (radius > 0 && std::isfinite(radius)) {
        // The sphere stops where its front reaches the end; a step no longer than the radius still
        // sweeps a sliver so what it touches is seen.
        const F3 d = from - to;
        const float length = Length(d);
        // Points from the end back to the start. A zero-length step has no direction, so a fixed
        // one stands in and nothing is divided by zero.
        const F3 e = length > 1e-12f ? d * (1.0f / length) : F3{0, 0, -1};
        // For a step from z = 0 to 10 with radius 1 the centre stops at z = 9 and the front
        // reaches 10.
        to = to + e * radius;
        // With a step from z = 0 to 0.5 and radius 1 the end is pulled back to -0.5, behind the
        // start. The start is then moved to -0.51 so the cast still runs forward.
        if (!(length > radius)) from = to + e * 0.01f;
    }
    // One scratch for every sweep (main thread; the hook does not sweep again): 32 fresh records a
    // sweep would be cleared each time for the one or two a cast hands over.
    static ArrowCandidate found[kMaxArrowCandidates];
    // Clamped because the count comes from the hook and is used to index the fixed scratch array.
    const int32_t n = std::clamp(
        g_arrowWorld.sweep(from, to, radius, desc_.shooter, ignoreCreatures_, found, kMaxArrowCandidates), 0,
        kMaxArrowCandidates);
    // Nearest first, so the closest-fraction rule sees what hides what.
    std::sort(found, found + n,
              [](const ArrowCandidate& a, const ArrowCandidate& b) { return a.fraction < b.fraction; });
    for (int32_t i = 0; i < n; ++i) {
        if (!std::isfinite(found[i].fraction)) continue;
        uint32_t partMask = 0;
        int32_t response = kArrowResponseAnySide;
        // Accepting and recording must alternate: Record updates closest_, which AcceptCandidate
        // reads for the next candidate.
        if (AcceptCandidate(found[i], &partMask, &response)) Record(found[i], partMask, response);
    }
}

// Tells whether this arrow has already struck the object's hit group, and remembers the group if
// not. Objects that share a group are therefore hit once between them.
bool Impl::HitGroupSeen(uint64_t object) {
    const uint32_t group =
        object != 0 && g_arrowWorld.hitGroup != nullptr ? g_arrowWorld.hitGroup(object) : 0;
    // Group 0 means no group, so such objects are never filtered out here.
    if (group == 0) return false;
    for (uint32_t seen : hitGroups_)
        if (seen == group) return true;
    hitGroups_[nextHitGroup_] = group; // the oldest goes
    // Wraps round a fixed ring. A group that has been overwritten counts as new when it is met
    // again.
    nextHitGroup_ = (nextHitGroup_ + 1) % kArrowHitGroupRing;
    return false;
}

// Carries out an undefended hit: stick, effects, damage, report, push, then notices to the struck
// object. Defended hits go to ApplyDefendedHit and do not come here.
void Impl::ApplyHit(const ArrowHit& hit) {
    const ArrowCandidate& c = hit.candidate;
    // Leaves before anything is done, so a further object of the same group neither stops the
    // arrow nor takes damage.
    if (HitGroupSeen(c.object)) return;
    if (c.object != 0 && g_arrowWorld.controllerHit != nullptr)
        g_arrowWorld.controllerHit(c.object, c.point, c.normal, c.collidable);
    const uint32_t flags = desc_.arrow->Flags;
    const uint32_t surface = ArrowSurface_Flags(c.surface);
    // From outside a directional response's angle the arrow only does its damage.
    const bool sideways = hit.response == kArrowResponseOutside;
    // A railshot and a no-stick surface rule sticking out first. A sheet then holds the arrow
    // unless it is pierced, and a never-pierced surface holds it even with the piercing flag. A
    // creature holds it unless the arrow pierces creatures or the hit came from outside the
    // response angle.
    bool sticks = (flags & kFRailshot) == 0 && ArrowSurface_Kind(c.surface) != kArrowSurfaceKindNoStick;
    if (hit.sheet)
        sticks =
            sticks && !((flags & kFPierceEnvironment) != 0 && (surface & kArrowSurfaceNeverPierced) == 0);
    else
        sticks = sticks && !sideways && (flags & kFPierceCreature) == 0;
    if (sticks) {
        (void)StickAt(hit);
        // Remembered for a payload delivered at the end of the arrow's life, which has different
        // rules for sheets.
        stuckSheet_ = hit.sheet;
    }
    if (!sideways && (surface & kArrowSurfaceNoEffects) == 0) PlayImpactEffects(hit, sticks);
    // Runs for sideways hits too, but ApplyDamage then leaves out the payload and the level
    // events.
    const float damage = ApplyDamage(hit);
    if (!sideways && desc_.reportOutcome && !hit.sheet && c.creature != 0) {
        if (g_arrowWorld.reportOutcome != nullptr)
            g_arrowWorld.reportOutcome(kArrowReportKind, c.creature, desc_.shooter, damage);
        outcomeReported_ = true;
    }
    // A missing hook gives -1, which fails the test below, so no push is applied.
    const int32_t locomotion =
        g_arrowWorld.locomotionState != nullptr ? g_arrowWorld.locomotionState(desc_.shooter) : -1;
    float mass = 0;
    F3 body, force, torque;
    // The order of this chain matters: rigidBody has to fill mass and body before ArrowHit_Push
    // reads them, and the force is applied only if both succeed.
    if (!sideways && c.object != 0 && c.collidable != nullptr && locomotion >= 0 &&
        g_arrowWorld.rigidBody != nullptr && g_arrowWorld.applyForce != nullptr &&
        g_arrowWorld.rigidBody(c.object, c.collidable, &mass, &body) &&
        ArrowHit_Push(desc_.arrow->Collision, locomotion, flight_.velocity, mass, c.point, body, &force,
                      &torque))
        g_arrowWorld.applyForce(c.object, c.collidable, force, torque, c.point);
    if (!sideways && c.object != 0 && g_arrowWorld.hitByArrow != nullptr)
        g_arrowWorld.hitByArrow(c.object, desc_.shooter, object_, desc_.arrow);
    // Unlike hitByArrow above, this is also called for sideways hits.
    if (c.object != 0 && g_arrowWorld.markStruck != nullptr) g_arrowWorld.markStruck(c.object);
}

// Measures the named stick joint in the visual model's own space. If the joint is not named or a
// frame cannot be found or inverted, the model's origin serves as the stick point.
F3 Impl::StickOffset() const {
    const uint64_t name = desc_.arrow->StickPointJoint;
    ArrowFrame model, joint;
    F3 offset;
    if (name == 0 || object_ == 0 || g_arrowWorld.objectFrame == nullptr ||
        g_arrowWorld.jointFrame == nullptr || !g_arrowWorld.objectFrame(object_, &model) ||
        !g_arrowWorld.jointFrame(object_, name, -1, &joint) || !ArrowInFrame(model, joint.p, false, &offset))
        return {};
    return offset;
}

// Fixes the arrow at the hit and hangs its visual on the struck object. Returns the joint used, or
// -1 when it hangs on the object itself or no joint frame was found.
int32_t Impl::StickAt(const ArrowHit& hit) {
    const ArrowCandidate& c = hit.candidate;
    F3 point = c.point;
    int32_t joint = -1;
    ArrowFrame jointWorld;
    // Only an object with a skeleton answers for the struck joint.
    if (c.joint >= 0 && c.object != 0 && g_arrowWorld.jointFrame != nullptr &&
        g_arrowWorld.jointFrame(c.object, 0, c.joint, &jointWorld)) {
        F3 found;
        int32_t foundJoint = -1;
        if (!hit.sheet && c.creature != 0 && g_arrowWorld.creatureHitPoint != nullptr &&
            g_arrowWorld.creatureHitPoint(c.creature, c.point, &found, &foundJoint) && foundJoint >= 0) {
            // The creature can move the hit to a better point and joint, for instance from its
            // hurt volume to the point it answers with. The arrow then sticks there, not at the
            // swept contact.
            point = found;
            joint = foundJoint;
        } else {
            joint = g_arrowWorld.jointContaining != nullptr
                        ? g_arrowWorld.jointContaining(c.object, c.point, c.joint, kArrowStickSearchLevels)
                        : c.joint;
            // A failed search falls back to the joint that was struck.
            if (joint < 0) joint = c.joint;
        }
        // jointWorld holds the struck joint's frame up to here, so it is fetched again if another
        // joint was chosen. If that fails, -1 sends the attachment to the object's own frame.
        if (joint != c.joint && !g_arrowWorld.jointFrame(c.object, 0, joint, &jointWorld)) joint = -1;
    }
    const F3 offset = StickOffset();
    ArrowFlight_Stick(&flight_, point, c.normal);
    // The model's stick point goes on the hit point, not its origin.
    flight_.display.p = point - ArrowAlong(flight_.display, offset);
    // A surface without an object has nothing to hang on. The arrow stays at its display frame,
    // which Update goes on placing.
    if (object_ == 0 || c.object == 0 || g_arrowWorld.attach == nullptr) return joint;
    ArrowFrame local;
    // With no joint, jointWorld is overwritten by the object's frame, so the local pose is always
    // relative to what attach is given.
    const bool framed = joint >= 0 || (g_arrowWorld.objectFrame != nullptr &&
                                       g_arrowWorld.objectFrame(c.object, &jointWorld));
    if (framed && ArrowStick_LocalFrame(flight_.display, point, offset, jointWorld, &local)) {
        g_arrowWorld.attach(object_, c.object, joint, &local);
        // From now on the parent moves the visual, and Update passes no frame when placing it.
        hung_ = true;
    } else {
        // No local pose could be made. hung_ stays false, so Update keeps placing the visual from
        // the display frame.
        g_arrowWorld.attach(object_, c.object, -1, nullptr);
    }
    return joint;
}

// Handles a hit that was blocked or parried. A parry alone lets the arrow fly on; a block ends it,
// also when both are set.
void Impl::ApplyDefendedHit(const ArrowHit& hit) {
    const ArrowCandidate& c = hit.candidate;
    if (!hit.blocked && !hit.parried) return;
    // The defence takes the blow: damage and stun, but no payload and no level events.
    float damage = 0, health = 0;
    if (g_arrowWorld.damageCreature != nullptr)
        (void)g_arrowWorld.damageCreature(c.creature, desc_.shooter, desc_.arrow, c.joint, &damage, &health);
    // Both frames move to the contact point, whether the arrow goes on from there or ends there.
    flight_.transform.p = c.point;
    flight_.display.p = c.point;
    if (!hit.blocked) {
        parriedBy_ = c.creature; // on from the hit point, past the one that parried
        return;
    }
    // The hit itself delivers nothing. Update sees this request after its hit loop and delivers if
    // the payload has not gone yet.
    flight_.endPayloadRequested = true;
    PlayImpactEffects(hit, true);
    // Cleared only after the effects, which take their direction from the velocity.
    flight_.velocity = {};
    ArrowFlight_Stick(&flight_, c.point, c.normal);
    stuckSheet_ = hit.sheet;
    stuckBlocked_ = true;
    // Both flags are kept because DeliverPayload applies the block rule only to a hit that was not
    // also parried.
    stuckParried_ = hit.parried;
    Stop();
}

// Plays the lasting collision effect for an arrow that stays, and sends the one-off impact. With
// hit effects turned off, a passing hit sends nothing, while a sticking one still sends the impact
// with applyEffects false.
void Impl::PlayImpactEffects(const ArrowHit& hit, bool stuck) {
    const bool effects = (desc_.arrow->Collision.Flags & eHitFlags::kFDontApplyHitEffects) == 0;
    if (stuck && desc_.arrow->CollisionFX != nullptr && g_arrowWorld.playCollisionFx != nullptr) {
        // One collision effect is held at a time. The new handle replaces the old, which could not
        // be stopped afterwards.
        if (collisionFx_ != 0 && g_arrowWorld.stopEffect != nullptr) g_arrowWorld.stopEffect(collisionFx_);
        ArrowFrame at;
        at.p = hit.candidate.point;
        const F3 n = hit.candidate.normal;
        // Faces the effect along the surface normal, or straight up if the normal has no length.
        at.z = Dot(n, n) > 1e-12f ? Normalized(n) : F3{0, 1, 0};
        // World up gives the side axis unless the normal is itself nearly vertical, where the
        // cross product would vanish. For normal (0,1,0), z is used instead, giving x = (-1,0,0)
        // and y = (0,0,1).
        at.x = Normalized(Cross(std::fabs(at.z.y) < 0.999f ? F3{0, 1, 0} : F3{0, 0, 1}, at.z));
        at.y = Cross(at.z, at.x);
        collisionFx_ = g_arrowWorld.playCollisionFx(desc_.arrow->CollisionFX, object_, at);
    }
    if ((!effects && !stuck) || g_arrowWorld.impact == nullptr) return;
    ArrowImpact impact;
    impact.point = hit.candidate.point;
    impact.normal = hit.candidate.normal;
    impact.direction = Normalized(flight_.velocity);
    impact.arrowObject = object_;
    impact.hitObject = hit.candidate.object;
    impact.joint = hit.candidate.joint;
    impact.surface = hit.candidate.surface;
    impact.applyEffects = effects;
    impact.blocked = hit.blocked;
    impact.parried = hit.parried;
    if (stuck) impact.collisionFx = desc_.arrow->CollisionFX;
    g_arrowWorld.impact(impact, desc_.arrow);
}

// Harms the struck creature if it can be harmed, delivers the payload and tells the level. Returns
// the damage taken, which ApplyHit passes on in its outcome report.
float Impl::ApplyDamage(const ArrowHit& hit) {
    const ArrowCandidate& c = hit.candidate;
    const dc::tCollision& collision = desc_.arrow->Collision;
    // Events for object 0 are dropped here, so callers need not check whether a surface had an
    // object.
    const auto post = [](int32_t event, uint64_t object, uint64_t a, uint64_t b, uint64_t d, bool queued) {
        if (object != 0 && g_arrowWorld.levelEvent != nullptr)
            g_arrowWorld.levelEvent(event, object, a, b, d, queued);
    };
    // Event arguments are integers, so a float travels as its bit pattern: 1.0f becomes
    // 0x3F800000. The receiver has to turn it back the same way.
    const auto bits = [](float v) {
        uint32_t u = 0;
        std::memcpy(&u, &v, 4);
        return uint64_t(u);
    };
    const bool sideways = hit.response == kArrowResponseOutside;
    float damage = 0, health = 0;
    bool damaged = false;
    const bool creature = !hit.sheet && c.creature != 0;
    // A part whose mask lacks the damage bit is armour: the arrow does it no harm.
    const bool spared =
        creature && (collision.Flags & eHitFlags::kFIgnoreInvulnerable) == 0 &&
        ((g_arrowWorld.creatureSpared != nullptr && g_arrowWorld.creatureSpared(c.creature, desc_.arrow)) ||
         (hit.partMask & kArrowPartMaskDamageable) == 0);
    // A spared creature takes no damage and no payload here and falls through to the arrow event
    // below. The kFIgnoreInvulnerable flag overrides both the creature's own answer and an
    // armoured part.
    if (creature && !spared && g_arrowWorld.damageCreature != nullptr) {
        // The payload comes with the damage, so it goes before the meter event.
        if (!sideways && !payloadDone_)
            DeliverPayload(c.creature, false, false, false, c.point, flight_.velocity);
        damaged =
            g_arrowWorld.damageCreature(c.creature, desc_.shooter, desc_.arrow, c.joint, &damage, &health);
    }
    // A sideways hit stops here with its damage and posts no events.
    if (sideways) return damage;
    if (!damaged) {
        // Nothing taken: the level still hears of the arrow, after this update.
        post(kArrowEventArrow, c.creature != 0 ? c.creature : c.object, desc_.shooter,
             bits(collision.Damage.Get()), 0, true);
        // Also the way out for sheets, so a struck wall or prop reports damage 0.
        return 0;
    }
    post(kArrowEventDamage, c.creature, bits(damage), bits(health), uint64_t(uint32_t(hit.part)), false);
    // A hit by a player's arrow posts a second event, with the damage and health but without the
    // part.
    if (g_arrowWorld.playerControlled != nullptr && g_arrowWorld.playerControlled(desc_.shooter))
        post(kArrowEventArrow, c.creature, bits(damage), bits(health), 0, false);
    return damage;
}

// Delivers the payload at a point, facing a direction, unless a flag forbids it for this kind of
// contact. Called on a damaging hit and again when an arrow ends with a payload request.
void Impl::DeliverPayload(uint64_t creature, bool sheet, bool blocked, bool parried, F3 position,
                          F3 direction) {
    const uint32_t flags = desc_.arrow->Flags;
    // A railshot meets each creature once, so each gets its own payload.
    if (!(creature != 0 && (flags & kFRailshot) != 0)) payloadDone_ = true;
    // payloadDone_ has been set before these tests, so a payload refused here is not offered again
    // when the arrow ends.
    if ((flags & kFPayloadNotOnHit) != 0) return;
    if (sheet && (flags & kFPayloadNotOnSheet) != 0) return;
    if (creature != 0 && (flags & kFPayloadNotOnCreature) != 0) return;
    // A hit that was both blocked and parried is judged by the parry flag alone. With only
    // kFPayloadNotOnBlock set, it still delivers.
    if (blocked && !parried && (flags & kFPayloadNotOnBlock) != 0) return;
    if (parried && (flags & kFPayloadNotOnParry) != 0) return;
    // A sheet contact uses its own payload if the record has one, and the ordinary payload
    // otherwise.
    const dc::tPayload* payload = sheet && desc_.arrow->PayloadForSheetContact != nullptr
                                      ? desc_.arrow->PayloadForSheetContact
                                      : desc_.arrow->Payload;
    if (payload == nullptr || g_arrowWorld.deliverPayload == nullptr) return;
    ArrowFrame at;
    at.p = position;
    const float length = Length(direction);
    // A direction too short to normalise is replaced by world z.
    at.z = length > 1e-6f ? direction * (1.0f / length) : F3{0, 0, 1};
    // World up is swapped for z when the direction is nearly vertical, so the side axis cannot
    // vanish.
    at.x = Cross(std::fabs(at.z.y) < 0.999f ? F3{0, 1, 0} : F3{0, 0, 1}, at.z);
    at.x = Normalized(at.x);
    at.y = Cross(at.z, at.x);
    // With kFOnlySheetConcussions set, they are allowed only for a sheet contact that involves no
    // creature.
    const bool concussions = (flags & kFOnlySheetConcussions) == 0 || (sheet && creature == 0);
    g_arrowWorld.deliverPayload(payload, desc_.shooter, creature, object_, at, concussions);
}

// Posts a sound with the time the arrow needs to reach the player. At a level distance of 30 and a
// level speed of 60, that time is 0.5.
void Impl::PlaySyncedSound(F3 position) {
    const dc::tArrow& record = *desc_.arrow;
    if (!ArrowNamed(record.SyncedSound) || !ArrowNamed(record.SyncedSoundEmitter) ||
        g_arrowWorld.postSyncedSound == nullptr)
        return;
    const float speed = Length(F3{flight_.velocity.x, 0, flight_.velocity.z});
    // An arrow moving straight up or down has no level speed, so it gets no sound and there is no
    // division by zero.
    if (!(speed > 0) || !std::isfinite(speed)) return;
    F3 player;
    // Without a player position the distance is 0, and the sound is posted with time 0.
    const float distance = g_arrowWorld.playerPosition != nullptr && g_arrowWorld.playerPosition(&player)
                               ? Length(F3{player.x - position.x, 0, player.z - position.z})
                               : 0.0f;
    g_arrowWorld.postSyncedSound(object_, StringHash64NoCase(record.SyncedSoundEmitter),
                                 StringHash64NoCase(record.SyncedSound), distance / speed);
}

// Starts and ends up to two sounds by how much of the arrow's total life span has passed, from 0
// to 1.
void Impl::UpdateSoundWindows() {
    const dc::tActionSound* sounds[2] = {desc_.arrow->SoundAction, desc_.arrow->SoundWindowAction};
    if (sounds[0] == nullptr && sounds[1] == nullptr) return; // most arrows: nothing to time
    const auto emitterOf = [](const dc::tActionSound& s) {
        return ArrowNamed(s.EmitterName) ? StringHash64NoCase(s.EmitterName) : uint64_t{0};
    };
    // Closes one sound's window: the hook is told to skip that sound's next post, and the sound
    // counts as not playing.
    const auto skip = [&](int32_t i) {
        if (g_arrowWorld.skipNextPost != nullptr)
            g_arrowWorld.skipNextPost(object_, emitterOf(*sounds[i]), sounds[i]->Name);
        soundPlaying_[i] = false;
    };
    if (flight_.stuck) {
        // Once the flags are cleared below, later updates of a stuck arrow leave here, so the
        // sounds are stopped once.
        if (!soundPlaying_[0] && !soundPlaying_[1]) return;
        for (int32_t i = 0; i < 2; ++i)
            if (soundPlaying_[i] && sounds[i] != nullptr) skip(i);
        soundPlaying_[0] = soundPlaying_[1] = false;
        if (g_arrowWorld.stopSounds != nullptr) g_arrowWorld.stopSounds(object_);
        return;
    }
    const float total = Arrow_TotalLifeSpan(*desc_.arrow);
    // An arrow without a life span counts as being at the end, which also avoids dividing by zero.
    const float progress = total > 0 ? flight_.age / total : 1.0f;
    for (int32_t i = 0; i < 2; ++i) {
        if (sounds[i] == nullptr) continue;
        const dc::tActionSound& s = *sounds[i];
        // With a life span of 4, On 0.2 and Off 0.5, the sound starts by age 1, where progress is
        // 0.25, and ends at age 2. If one step jumps over the whole window, the sound never
        // starts.
        if (!soundPlaying_[i] && s.On.Get() <= progress && progress <= s.Off.Get()) {
            if (g_arrowWorld.postSound != nullptr) g_arrowWorld.postSound(object_, emitterOf(s), s.Name, i);
            soundPlaying_[i] = true;
        } else if (soundPlaying_[i] && progress >= s.Off.Get()) {
            skip(i);
        }
    }
}

void Impl::Update(goScript* script) {
    // The time step is asked for by visual object, so the time group set in the constructor can
    // decide how fast this arrow runs.
    Update(script, g_arrowWorld.deltaTime != nullptr ? g_arrowWorld.deltaTime(object_) : 0.0f);
}

// Advances the arrow by dt. Hits are applied before the end payload, since they can stick the
// arrow or deliver the payload; sounds and placement come last and see the result.
void Impl::Update(goScript* script, float dt) {
    if (script != nullptr) scriptObject = script;
    // Hits last for one update; Record fills the array again from the start.
    hitCount_ = 0;
    // Also true when no visual was ever spawned. The code after the branch still runs, so the
    // trail is released and removal can be asked for.
    if (object_ == 0 || (g_arrowWorld.resolve != nullptr && g_arrowWorld.resolve(object_) == nullptr)) {
        // Its visual object went: nothing left to fly.
        ArrowFlight_Stop(&flight_);
    } else {
        const ArrowTarget target = RefreshTargets();
        const bool flew = ArrowFlight_Step(&flight_, dt, Aim(), target);
        if (flight_.launched) PlaySyncedSound(flight_.transform.p);
        if (flew) {
            Sweep(flight_.previousDisplay, flight_.display.p);
            // Repeats a young arrow's step backwards, and only if the forward cast kept nothing.
            // Fractions measured from opposite ends are therefore never mixed in hits_.
            if (hitCount_ == 0 && flight_.age < 0.1f) Sweep(flight_.display.p, flight_.previousDisplay);
            // Nearest first, because the loop stops at the hit that sticks and whatever lies
            // beyond it must not be touched.
            std::sort(hits_, hits_ + hitCount_, [](const ArrowHit& a, const ArrowHit& b) {
                return a.candidate.fraction < b.candidate.fraction;
            });
            for (int32_t i = 0; i < hitCount_ && !flight_.stuck; ++i) {
                if (!hits_[i].sheet && (hits_[i].blocked || hits_[i].parried)) {
                    ApplyDefendedHit(hits_[i]);
                    // After a parry the loop goes on with the hits behind it; after a block the
                    // stuck test ends it.
                    continue;
                }
                ApplyHit(hits_[i]);
                if (hits_[i].sheet && g_arrowWorld.hitWorld != nullptr && desc_.shooter != 0)
                    g_arrowWorld.hitWorld(desc_.shooter, hits_[i].candidate.object, hits_[i].candidate.point,
                                          desc_.arrow);
            }
        }
        // An arrow that ends its life (or is stopped) exploding delivers along its y axis.
        if (flight_.endPayloadRequested && !payloadDone_) {
            // The stuck flags tell which payload rules apply. For an arrow that met nothing they
            // keep their initial values.
            DeliverPayload(0, stuckSheet_, stuckBlocked_, stuckParried_, flight_.display.p,
                           flight_.display.y);
        }
        UpdateSoundWindows();
        velocity_[0] = flight_.velocity.x;
        velocity_[1] = flight_.velocity.y;
        velocity_[2] = flight_.velocity.z;
        // A hanging arrow gets a null frame, so only its opacity is updated and its parent keeps
        // moving it.
        if (g_arrowWorld.place != nullptr)
            g_arrowWorld.place(object_, hung_ ? nullptr : &flight_.display, flight_.opacity);
        if (trail_ != 0 && g_arrowWorld.place != nullptr && !flight_.ended)
            g_arrowWorld.place(trail_, &flight_.display, 1.0f);
    }
    if (flight_.ended && trail_ != 0) {
        if (g_arrowWorld.release != nullptr) g_arrowWorld.release(trail_, 1.0f);
        // Zeroed so that the destructor does not release the trail a second time.
        trail_ = 0;
    }
    // Asked once: the server may run the update again before it destroys the object.
    if (flight_.remove && !removalAsked_ && scriptObject != nullptr &&
        g_arrowWorld.removeScriptObject != nullptr) {
        removalAsked_ = true;
        g_arrowWorld.removeScriptObject(scriptObject);
    }
}

int32_t Arrow_LiveCount() {
    return g_liveCount;
}

// The head of the live list, or null when no arrow lives.
Impl* Arrow_Newest() {
    return g_live;
}

// Compares addresses and never reads through the argument, so a pointer to a destroyed arrow may
// be passed. A match says that a live arrow is at that address now.
bool Arrow_IsLive(const Impl* arrow) {
    for (const Impl* a = g_live; a != nullptr; a = a->nextLive_)
        if (a == arrow) return true;
    return false;
}

// Stops the arrows attached to one object. The walk reads nextLive_ after Stop, so Stop must not
// destroy the arrow; leaving the list is the destructor's work.
void Arrow_StopAllOn(uint64_t object) {
    if (object == 0 || g_arrowWorld.attachedTo == nullptr) return;
    for (Impl* a = g_live; a != nullptr; a = a->nextLive_)
        if (a->object_ != 0 && g_arrowWorld.attachedTo(a->object_) == object) a->Stop();
}

// Makes one arrow, or returns null if there is no heap, no arrow record, no free block or no
// script object.
Impl* Arrow_Emit(const ArrowEmitDesc& desc, wadContext* heap) {
    if (heap == nullptr || desc.arrow == nullptr) return nullptr;
    // Held until return, so the objects spawned in the constructor and the script object are made
    // under the same package.
    ScopedHeap scope(heap);
    // From the package's arrow pool, so no arrow outlives its package; the script object's
    // finish gives the block back. A package without one (or with none free) makes no arrow.
    void* block = Arrow_Alloc(heap);
    if (block == nullptr) return nullptr;
    Impl* arrow = new (block) Impl(desc);
    arrow->scriptObject = Arrow_CreateScriptObject(arrow);
    if (arrow->scriptObject == nullptr) {
        // The destructor goes first, while the block still holds the object: it releases the
        // visuals and takes the arrow off the live list. Only then is the block given back.
        arrow->~Impl(); // nothing would ever update or free it
        Arrow_Free(block);
        return nullptr;
    }
    return arrow;
}

// Fires the shots in an emitter's list and returns how many arrows were made. It settles who the
// shooter is first, since the heap and the effects depend on it.
int32_t ArrowEmitter_Fire(const dc::tArrowEmitter* emitter, wadContext* heap, uint64_t shooter,
                          uint64_t target, int32_t targetAimIndex) {
    if (emitter == nullptr || emitter->EmitList.Data() == nullptr) return 0;
    // Without a target there is no target heap: the shot is not fired.
    if ((emitter->Flags & kFUseTargetGameObjectHeap) != 0 && target == 0) return 0;
    const ArrowWorld& w = g_arrowWorld;
    const auto creatureOf = [](uint64_t object) {
        return object != 0 && g_arrowWorld.creatureObjectOf != nullptr ? g_arrowWorld.creatureObjectOf(object)
                                                                       : uint64_t{0};
    };
    // One flag at most is followed, in the order rider, synch partner, parent. If the flagged one
    // does not exist, the shooter stays the origin and the later flags are not tried.
    uint64_t origin = shooter;
    if ((emitter->Flags & kFOriginatesFromRider) != 0) {
        if (const uint64_t rider = creatureOf(shooter)) origin = rider;
    } else if ((emitter->Flags & kFOriginatesFromSynchPartner) != 0) {
        const uint64_t partner = shooter != 0 && w.syncPartnerOf != nullptr ? w.syncPartnerOf(shooter) : 0;
        if (partner != 0) origin = partner;
    } else if ((emitter->Flags & kFOriginatesFromParent) != 0) {
        const uint64_t parent = shooter != 0 && w.parentOf != nullptr ? w.parentOf(shooter) : 0;
        if (parent != 0) origin = parent;
    }
    const uint64_t creature = creatureOf(origin);
    // The caller's heap is only the starting choice: the emitter may pick another for the
    // creature, and the target's heap replaces both when its flag is set.
    if (creature != 0 && w.spawnHeap != nullptr) heap = w.spawnHeap(emitter->Heap, creature, heap);
    if ((emitter->Flags & kFUseTargetGameObjectHeap) != 0 && w.objectHeap != nullptr)
        heap = w.objectHeap(target);
    if (heap == nullptr) return 0;
    int32_t made = 0;
    bool effectsReleased = false; // the previous shot's, once, before this shot's first list
    const uint32_t count = std::min<uint32_t>(emitter->EmitList.Count(), kMaxArrowMovements);
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tArrowEmitter_tEmit& emit = emitter->EmitList.Data()[i];
        if (emit.EmitFXList != nullptr && creature != 0 && w.emissionEffects != nullptr) {
            // The last argument is true for the first list played and false for the rest, so later
            // shots of this volley do not release the effects just started.
            w.emissionEffects(creature, emit.EmitFXList, !effectsReleased);
            effectsReleased = true;
        }
        // Comes after the effects, so an entry without an arrow can still play its list.
        if (emit.Arrow == nullptr) continue;
        ArrowEmitDesc desc;
        desc.shooter = origin;
        desc.target = target;
        desc.targetAimIndex = targetAimIndex;
        desc.arrow = emit.Arrow;
        desc.emitter = emitter;
        desc.emit = &emit;
        // A shot that fails is not counted and does not stop the ones after it.
        if (Arrow_Emit(desc, heap) != nullptr) ++made;
    }
    return made;
}

// The cast is unchecked, so the Arrow passed in must be an Impl.
void Arrow_Update(Arrow* arrow, goScript* scriptObject) {
    if (arrow != nullptr) static_cast<Impl*>(arrow)->Update(scriptObject);
}

void Arrow_InstallUpdateHook() {
    goSeams_InstallArrowUpdate(&Arrow_Update);
}

// Fires the one arrow described by the request. No emitter or emit entry is set, so there is no
// muzzle spread, aim joint or token, and the start comes from the request's own joint, transform
// and offset.
void EmitArrowRequest::Execute(RequestContext*) {
    ArrowEmitDesc desc;
    desc.shooter = shooter;
    desc.startJoint = startJoint;
    desc.useStartTransform = useStartTransform;
    desc.startTransform = startTransform;
    desc.startOffset = startOffset;
    desc.target = target;
    desc.targetJoint = targetJoint;
    desc.targetOffset = targetOffset;
    desc.hasTargetPoint = hasTargetPoint;
    desc.targetPoint = targetPoint;
    desc.reportOutcome = reportOutcome;
    desc.arrow = arrow;
    Arrow_Emit(desc, heap);
}

void RemoveArrowsRequest::Execute(RequestContext*) {
    Arrow_StopAllOn(object);
}

} // namespace arrows
