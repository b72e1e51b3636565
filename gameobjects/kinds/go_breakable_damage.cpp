// Breakables: damage through the stages, the break with its rewards, hooks and events, the
// break impulses and rotation, the broken update with its fade, and the frame's two passes.
#include "gameobjects/kinds/go_breakable.h"

#include "core/math/mat44_build.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_breakable_detail.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/evt_server.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

using namespace breakable_detail;

namespace {

// Value-initialised, so both hooks start null and are skipped until some are installed.
constinit goBreakableScriptHooks g_scripts{};
constinit bool g_brokeThisFrame = false;

// Accepts null and a creature without a brain, so the result of goSoldier_GetLastAttacker can be
// passed in unchecked.
bool IsPlayer(goSoldier* creature) {
    return creature != nullptr && creature->brain != nullptr && creature->brain->AsPlayer() != nullptr;
}

// Only queues the event, so the receiver does not run inside the break. With no server the event
// is dropped silently.
void QueuePending(goGameObject* object, int32_t number) {
    bhvrEvent event{};
    event.number = number;
    if (evtServer* server = evtServer_Get()) evtServer_QueueEvent(server, object, event); // a full queue logs
}

// Event arguments are integers, so a float travels as its raw bit pattern and the receiver must
// cast the bits back: 1.0f is sent as 0x3F800000, not as 1.
uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

} // namespace

/// Tells whether a breakable survived a script hook: the requests a hook posts run when its
/// scope closes, and one may destroy or recycle the breakable or its object.
struct BreakableWatch {
    // Watches nest like a stack: the newest installs its own flag and remembers the one before it.
    // ApplyDamage holds one while Break opens a second, and a hook that damages the same breakable
    // again adds more.
    explicit BreakableWatch(goBreakable* watched)
        : breakable(watched), object(watched->gameObject), id(GameObjectId_Of(watched->gameObject)),
          previous(watched->aliveWatch_) {
        // The destructor takes the address back (or the breakable is gone) before the watch goes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        // From here the breakable points into this stack frame, so the watch must be a local
        // variable that is destroyed in reverse order of creation.
        watched->aliveWatch_ = &alive;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
    ~BreakableWatch() {
        // The goBreakable destructor can reach only the innermost flag. When that flag is cleared
        // the breakable's memory must not be touched, so the news is handed outwards one watch at
        // a time as the scopes close.
        if (alive)
            breakable->aliveWatch_ = previous;
        else if (previous != nullptr)
            *previous = false; // the watches around this one outlived the breakable too
    }
    // A copy would restore the previous pointer a second time, while the breakable still pointed
    // at the first watch's flag.
    BreakableWatch(const BreakableWatch&) = delete;
    BreakableWatch& operator=(const BreakableWatch&) = delete;

    // The flag is tested first because the other tests read through the breakable. They then check
    // that the breakable and the object still belong to each other.
    bool Alive() const {
        if (!alive || breakable->gameObject != object || object == nullptr || object->controller != breakable)
            return false;
        // Catches an object whose memory was recycled for another: the pointer may match while the
        // id taken at the start no longer resolves to it. An object without a valid id passes on
        // the pointer tests alone.
        return (id & kGoIdValid) == 0 || GameObjectId_Resolve(id) == object;
    }

    goBreakable* breakable;
    goGameObject* object;
    uint64_t id;
    bool* previous;
    bool alive = true;
};

void goBreakable_InstallScriptHooks(const goBreakableScriptHooks* hooks) {
    // The struct is copied, so the caller's need not outlive the call. Null puts back the empty
    // set and turns both hooks off.
    g_scripts = hooks != nullptr ? *hooks : goBreakableScriptHooks{};
}

bool goBreakable_BrokeThisFrame() {
    return g_brokeThisFrame;
}

void goBreakable_ClearBrokeThisFrame() {
    g_brokeThisFrame = false;
}

// Damage

float goBreakable::GetModifierScale(uint64_t hitFlags) const {
    const dc::tBreakable_tStage* stage = GetStage(currentStage);
    const dc::tBreakable_tHitModifier* modifiers = stage != nullptr ? stage->HitModifiers.Data() : nullptr;
    if (modifiers == nullptr) return 1.0f;
    // Record order decides, not the best match: with modifiers (0x1, 0.5) and (0x2, 2.0), a hit
    // with flags 0x3 is scaled by 0.5. A hit with no flags matches nothing and keeps scale 1,
    // which the queued breaks rely on.
    for (uint32_t i = 0; i < stage->HitModifiers.Count(); ++i)
        if ((modifiers[i].HitFlags & hitFlags) != 0) return modifiers[i].DamageScale;
    return 1.0f;
}

void goBreakable::GetHitResponse(const goBreakableAttackHit& hit, goBreakableHitResponse* out) const {
    out->damage = hit.damage * GetModifierScale(hit.hitFlags);
    // Blocked means that real damage was scaled to nothing: 10 at scale 0 is blocked, while a hit
    // that carried 0 damage is not. The hit is confirmed in both cases, and no hit points change
    // here.
    const uint8_t blocked = hit.damage > 0.0f && out->damage == 0.0f ? 1 : 0;
    out->blocked[0] = out->blocked[1] = blocked;
    out->confirmed[0] = out->confirmed[1] = out->confirmed[2] = 1;
}

// One call moves the breakable on by at most one stage, however large the damage. Invulnerability
// is not tested here; the queued-break pass tests it before calling.
void goBreakable::ApplyDamage(goSoldier* attacker, float damage, const uint64_t* hitFlags, const void* source,
                              const Vec4* position, const Vec4* direction, const int32_t* mode) {
    goGameObject* object = gameObject;
    if (currentStage < 0 || object == nullptr) return;
    const uint64_t flagsOfHit = hitFlags != nullptr ? *hitFlags : 0;
    const float scaled = damage * GetModifierScale(flagsOfHit);
    BreakableWatch watch(this);
    // A hit scaled to zero skips the hook and the event but still reaches the hit-point test
    // below, so a stage already at 0 hit points moves on even with zero damage.
    if (scaled > 0.0f) {
        hitPoints -= scaled;
        if (g_scripts.onDamaged != nullptr) {
            g_scripts.onDamaged(object, attacker != nullptr ? attacker->gameObject : nullptr, flagsOfHit,
                                scaled);
            // After a failed check no member may be read, because this object may already be
            // freed.
            if (!watch.Alive()) return;
        }
        // Posted after the subtraction, so the second value is what remains and can be negative:
        // 12 damage against 5 hit points posts 12 and -7.
        Event_PostForGameObject(kBreakableEventDamaged, Bits(scaled), Bits(hitPoints), 0, object);
    }
    if (hitPoints > 0.0f) return;

    // The hit is stored before the stage changes, so that SetStage and Break work with this hit
    // and not the previous one. The w of 1 marks the position as present, and Break tests it.
    impulseMode = mode != nullptr ? *mode : 0;
    if (source != nullptr && position != nullptr && direction != nullptr) {
        hitPosition = Vec4_WithW(*position, 1.0f);
        hitDirection = *direction;
        hitSource = source;
    } else {
        // A source without both position and direction counts as no source.
        hitPosition = Vec4_WithW(position != nullptr ? *position : ObjectWorld(object).r[3], 1.0f);
        hitDirection = direction != nullptr ? *direction : Vec4_Splat(1.0f);
        hitSource = nullptr;
    }
    hitStored = 1;

    if (currentStage >= stageCount - 1) return; // nothing beyond the last stage
    SetStage(currentStage + 1, false);
    // Intermediate stages end here. With three stages, the step from 0 to 1 returns and the step
    // from 1 to 2 goes on to the rewards and the break.
    if (currentStage != stageCount - 1) return;

    // Rewards need a player as the attacker, or as the last one to have attacked the attacker.
    // Queued breaks pass no attacker and so earn none.
    if (attacker != nullptr && (IsPlayer(attacker) || IsPlayer(goSoldier_GetLastAttacker(attacker))) &&
        data != nullptr) {
        if (data->OrbEmitter != nullptr) {
            Mat44 model;
            object->GetModelWorldMatrix(&model, true);
            OrbEmitter_Emit(data->OrbEmitter, object, model.r[3], model.r[3]);
        }
        // An IncStat of -1 means that the bonus names no statistic. The broken-breakable count
        // below goes up either way.
        if (data->Bonus != nullptr && static_cast<int8_t>(data->Bonus->IncStat) != -1)
            GameStatistics_AddBonus(static_cast<int8_t>(data->Bonus->IncStat));
        GameStatistics_AddBrokenBreakable();
    }
    Break(attacker);
}

// The broken flag, angle and notifications are all in place before the script hook runs, since the
// hook may destroy the breakable and end the function early.
void goBreakable::Break(goSoldier* attacker) {
    goGameObject* object = gameObject;
    stateFlags |= kBreakableBroken;
    g_brokeThisFrame = true;

    if (Vec4_GetW(hitPosition) == 1.0f) {
        const Mat44 world = ObjectWorld(object);
        // The attacker's position, when there is one, replaces the hit position, so the angle
        // follows where the attacker stands and not where the blow landed.
        Vec4 toward = hitPosition;
        if (attacker != nullptr) attacker->GetWorldPosition(&toward);
        Vec4 d = Vec4_MaskXZ(Vec4_Sub(toward, world.r[3]));
        float angle = 0.0f;
        // Below this squared distance, about 0.00035 units, there is no usable direction in the
        // ground plane. The angle stays 0 and a near-zero vector is never normalised.
        if (Vec4_GetX(Vec4_LengthSquared3(d)) >= 0x1p-23f) {
            d = Vec4_Normalize3(d);
            // acos gives only 0 to pi, so the side comes from the object's x axis: an attacker
            // along +z gives 0, along +x gives pi/2 and along -x gives -pi/2. The clamp keeps a
            // rounded dot product such as 1.0000001 from producing NaN.
            angle = std::acos(std::clamp(Vec4_GetX(Vec4_Dot3(d, world.r[2])), -1.0f, 1.0f));
            if (Vec4_GetX(Vec4_Dot3(d, world.r[0])) < 0.0f) angle = -angle;
        }
        breakAngle = angle;
    }

    flags &= ~kBreakableControllerBound;
    object->flags |= kGoFlagBrokenBodiesKeyframed;
    Breakable_SaveListItem_Sync(object);
    // The handle may no longer have an owner, and then nobody is notified. This is queued before
    // the hook, so the target hears of the break even if the hook destroys the object.
    if (goGameObject* target = TypedHandle_GetOwner(notifyTarget))
        QueuePending(target, kBreakableEventNotifyBroken);
    Entity_ArmTriggerResponses(object);
    if (AnimationClient(object) != nullptr) PlayBreakAnimation(false);

    BreakableWatch watch(this);
    if (g_scripts.onBroken != nullptr) {
        g_scripts.onBroken(object);
        if (!watch.Alive()) return;
    }
    QueuePending(object, kBreakableEventBroken);
}

// Only records the request. A second call before the pass overwrites the first, so the last
// direction, position and mode win.
void goBreakable::QueueBreak(const Vec4& direction, const Vec4& position, int32_t mode, bool fromVelocity) {
    if (fromVelocity && data != nullptr && (data->Flags & kBreakableFlagNotBreakableByVelocity) != 0) return;
    queuedDirection = direction;
    queuedPosition = position;
    queuedImpulseMode = mode;
    stateFlags |= kBreakableBreakQueued;
}

// Impulses

void goBreakable::ApplyBreakImpulses(const BreakableImpulseRange& range) {
    const Vec4 up = Vec4_Set(0.0f, 2.1f, 0.0f, 0.0f);
    const Vec4 spread = Vec4_Sub(range.farthest, range.nearest);
    // Pieces at equal distances give a spread of 0. The division by it below is then skipped and
    // each piece gets factor 1.
    const bool scaled = Vec4_GetX(spread) > 0.0f && Vec4_GetY(spread) > 0.0f && Vec4_GetZ(spread) > 0.0f &&
                        Vec4_GetW(spread) > 0.0f;
    for (goClient* c = gameObject->FirstClient(kGoClientTypePhysics); c != nullptr; c = c->objectLink) {
        if (c->SubKind() != kGoClientSubKindMain) continue;
        const bool inWorld = BodyInWorld(c);
        // A body outside the world has no current position of its own to use, so its attachment
        // joint stands in.
        const Vec4 p = inWorld ? phyRigidBody_GetPosition(c) : JointWorld(gameObject, AttachJoint(c)).r[3];
        // Modes other than 1 and 2 leave this at zero, which is still written to the body and
        // replaces the velocity it had.
        Vec4 v = Vec4_Zero();
        if (impulseMode == 1) {
            // Against the hit direction, plus the lift: a direction of (0, 0, 1) gives (0, 2.1,
            // -3.1).
            v = Vec4_Add(Vec4_Scale(Vec4_Neg(hitDirection), 3.1f), up);
        } else if (impulseMode == 2) {
            Vec4 d = Vec4_Sub(p, range.origin);
            const float lengthSquared = Vec4_GetX(Vec4_LengthSquared3(d));
            const float length = std::sqrt(lengthSquared);
            if (lengthSquared > 1e-30f) d = Vec4_WithW(Vec4_Scale(d, 1.0f / length), Vec4_GetW(d));
            // The factor runs from 1 at the nearest piece to 2 at the farthest. With nearest 1 and
            // farthest 3, a piece at distance 2 gets 1.5, so 4.65 outwards plus 2.1 up.
            const float s = scaled ? 1.0f + (length - Vec4_GetX(range.nearest)) / Vec4_GetX(spread) : 1.0f;
            v = Vec4_Add(Vec4_Scale(d, 3.1f * s), up);
        }
        if (inWorld)
            phyRigidBody_SetLinearVelocity(c, v);
        else
            phyRigidBody_SetPendingVelocity(c, v);
    }
}

// The broken and intact steps

void goBreakable::UpdateBroken() {
    goGameObject* object = gameObject;
    if (object == nullptr) return;
    if (fadeState == kBreakableFadeIntact) fadeState = kBreakableFadeUpdating;
    if ((stateFlags & kBreakableDisposed) != 0) return;
    // The particle loop below needs the listener to know when the animation is over. If it stays
    // unregistered, that loop does not wait for an animation.
    if (!listener.Registered()) listener.Register(object);

    const float switchTime =
        data != nullptr ? HalfToFloatFast(data->SwitchFromAnimToPhysicsTime.bits) : -1.0f;
    // Hands the bodies from animation to physics once, as the flag set at the end prevents a
    // repeat. A switch time of -1, also used without a record, means they are never handed over
    // here.
    if ((stateFlags & kBreakablePhysicsDriven) == 0 && switchTime != -1.0f && brokenTime > switchTime) {
        for (goClient* c = object->FirstClient(kGoClientTypePhysics); c != nullptr; c = c->objectLink) {
            if (c->SubKind() != kGoClientSubKindMain) continue;
            phyRigidBody_SetFlags(c, kPhyBodyAnimationDriven, false);
            // Only a body in the world with driving enabled needs its motion type brought into
            // line with the changed flags.
            if (BodyInWorld(c) && (phyRigidBody_GetFlags(c) & kPhyBodyAnimationDrivenEnabled) != 0) {
                phyRigidBody_SetFlags(c, kPhyBodyAnimationDrivenEnabled, false);
                phyRigidBody_SyncMotionType(c);
            }
        }
        stateFlags |= kBreakablePhysicsDriven;
    }
    CullFallenPieces();

    // Looping break effects stop once the break animation is over.
    for (goClient* c = object->FirstClient(kClientTypeParticle); c != nullptr; c = c->objectLink)
        if (c->SubKind() == kClientSubKindParticle && c->IsActive() && ptcClient_GetKeepAliveCount(c) == 0 &&
            (!listener.Registered() || listener.AllEnded()))
            DeactivateNow(c);

    brokenTime += FrameStep;
    // The clock has already advanced, so the switch to physics still works for breakables that do
    // not fade.
    if (data == nullptr || data->FadeAndDisappearAfterBroken == 0) return;
    const float opaque = HalfToFloatFast(data->OpaqueTime.bits);
    const float fade = HalfToFloatFast(data->FadeTime.bits);
    // With opaque 3 and fade 2, the alpha is 0.5 at time 4 and 0 at time 5. The first step past 5
    // switches collision and physics off, and the next one moves to the final state, so the
    // just-gone state lasts one step.
    if (brokenTime > opaque + fade) {
        if (fadeState == kBreakableFadeUpdating) {
            fadeState = kBreakableFadeJustGone;
            goGameObject_DisableClientType(object, kClientTypeCollision, false, true);
            goGameObject_DisableClientType(object, kGoClientTypePhysics, false, true);
        } else if (fadeState == kBreakableFadeJustGone) {
            fadeState = kBreakableFadeGone;
        }
    } else if (brokenTime >= opaque) {
        // A fade time of 0 takes the constant branch, which avoids dividing by it.
        goBreakable_SetFadeAlpha(object, fade > 0.0f ? 1.0f - (brokenTime - opaque) / fade : 0.0f);
    }
}

void goBreakable::CullFallenPieces() {
    if (gameObject == nullptr) return;
    const float objectHeight = Vec4_GetY(ObjectWorld(gameObject).r[3]);
    for (uint32_t i = 0; i < pieceCount; ++i) {
        BreakablePiece& piece = pieces[i];
        if (piece.loose == 0) continue;
        if (BodyInWorld(piece.body)) {
            const float height = Vec4_GetY(phyRigidBody_GetPosition(piece.body)) - objectHeight;
            // Both heights are relative to the object, so a moved object does not upset the test:
            // a piece resting at 2 is culled once it is below -23.
            if (height >= piece.restHeight - kBreakableCullDrop) continue;
            svrQueueDeactivate(piece.body);
            phyBody_SetHeld(piece.body, true);
            HideJoint(piece.joint);
        }
        // Reached by a culled piece and by one whose body is not in the world; neither is looked
        // at again by later passes.
        piece.loose = 0;
    }
}

void goBreakable::UpdateNormal() {
    // The last step can leave this slightly below zero, so readers must test for greater than zero
    // and not for equality.
    if (invulnerableTime > 0.0f) invulnerableTime -= FrameStep;
    CullFallenPieces();
}

// The break rotation

namespace {

// R turns about y: only the x and z lanes of a row (L × R) and rows 0 and 2 (R⁻¹ × L) mix, so
// the products take two multiplies a row instead of a full matrix product.
struct YTurn {
    Vec4 keep;  // (r00, 1, r22, 1)
    Vec4 cross; // (r20, 0, r02, 0)
    float r00, r02, r20, r22;

    explicit YTurn(const Mat44& r)
        : r00(Mat44_Get(r, 0, 0)), r02(Mat44_Get(r, 0, 2)), r20(Mat44_Get(r, 2, 0)), r22(Mat44_Get(r, 2, 2)) {
        keep = Vec4_Set(r00, 1.0f, r22, 1.0f);
        cross = Vec4_Set(r20, 0.0f, r02, 0.0f);
    }
    /// v × R.
    Vec4 Row(Vec4 v) const {
        // Swaps x and z, giving (z, y, x, w). The sum is then x*r00 + z*r20 in the first lane and
        // z*r22 + x*r02 in the third, while y and w pass through unchanged.
        const Vec4 swapped = {_mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(3, 0, 1, 2))};
        return Vec4_Add(Vec4_Mul(v, keep), Vec4_Mul(swapped, cross));
    }
    /// m × R, translation row too.
    void Right(Mat44* m) const {
        for (Vec4& row : m->r) row = Row(row);
    }
    /// R⁻¹ × m = Rᵀ × m.
    void Left(Mat44* m) const {
        // Both rows are copied first because row 2 needs the old row 0. The translation row is not
        // touched.
        const Vec4 x = m->r[0], z = m->r[2];
        m->r[0] = Vec4_Add(Vec4_Scale(x, r00), Vec4_Scale(z, r20));
        m->r[2] = Vec4_Add(Vec4_Scale(x, r02), Vec4_Scale(z, r22));
    }
};

} // namespace

void goBreakable::FindRotationJoints(anmSkeleton* skeleton) {
    static constexpr uint64_t kRotationJoints[] = {
        StringHash64NoCase("JOProceduralRotation"),
        StringHash64NoCase("JOProceduralRotation1"),
        StringHash64NoCase("JOProceduralRotation2"),
        StringHash64NoCase("JOProceduralRotation3"),
        StringHash64NoCase("JOPhysicsProceduralRotation1"),
        StringHash64NoCase("JOPhysicsProceduralRotation2"),
        StringHash64NoCase("JOPhysicsProceduralRotation3"),
    };
    static constexpr uint64_t kTrunkRoot = StringHash64NoCase("JOMainTrunkRoot");
    // Drops everything found for an earlier skeleton, including the list of joints below the root.
    rotation_ = RotationJoints{};
    rotation_.skeleton = skeleton;
    for (size_t i = 0; i < std::size(kRotationJoints); ++i)
        rotation_.turned[i] = static_cast<int16_t>(anmSkeleton_FindJointByHash(skeleton, kRotationJoints[i]));
    rotation_.root = static_cast<int16_t>(anmSkeleton_FindJointByHash(skeleton, kTrunkRoot));
    if (rotation_.root < 0) return;
    // Depth first over the subtree below the root: each child, then its siblings.
    int32_t stack[kBreakableRotationStack];
    int32_t depth = 0;
    const int32_t count = anmSkeleton_JointCount(skeleton);
    // Starts at the root's first child, so the root's own siblings stay out of the list.
    int32_t joint = LinksOf(skeleton, rotation_.root, count).firstChild;
    // The limit on collected joints also ends the walk if the links should form a loop.
    while (joint >= 0 && static_cast<int32_t>(rotation_.below.size()) < kMaxJointWalk) {
        rotation_.below.push_back(static_cast<int16_t>(joint));
        const anmJointLinks links = LinksOf(skeleton, joint, count);
        // The sibling waits on the stack while the children are walked. For A with child B and
        // sibling C, C is pushed, B is taken, then C is popped: A, B, C. With a full stack a
        // joint's children are skipped and the walk goes on with its siblings.
        if (links.firstChild >= 0 && depth < kBreakableRotationStack) {
            if (links.nextSibling >= 0) stack[depth++] = links.nextSibling;
            joint = links.firstChild;
        } else if (links.nextSibling >= 0) {
            joint = links.nextSibling;
        } else {
            joint = depth > 0 ? stack[--depth] : -1;
        }
    }
}

void goBreakable::ApplyBreakRotation(float angle) {
    anmSkeleton* skeleton = gameObject != nullptr ? gameObject->skeleton : nullptr;
    if (skeleton == nullptr) return;
    if (rotation_.skeleton != skeleton) FindRotationJoints(skeleton); // a skeleton's joints never move

    Mat44 r;
    Mat44_FromAxisAngle(&r, Vec4_UnitY(), angle);
    const YTurn turn(r);
    Mat44* locals = anmSkeleton_GetLocalMatrices(skeleton);
    Mat44 scratch;
    // The local matrix of a joint: in place when the skeleton lends its array.
    const auto local = [&](int16_t joint) -> Mat44& {
        // In the copying case every call reuses the one scratch matrix, so a joint must be stored
        // before the next is fetched.
        if (locals != nullptr) return locals[joint];
        anmSkeleton_GetJointLocalMatrix(skeleton, joint, &scratch);
        return scratch;
    };
    const auto store = [&](int16_t joint, const Mat44& m) {
        if (locals == nullptr) anmSkeleton_SetJointLocalMatrix(skeleton, joint, m);
    };
    for (int16_t joint : rotation_.turned) {
        if (joint < 0) continue;
        Mat44& m = local(joint);
        for (int row = 0; row < 3; ++row) m.r[row] = turn.Row(m.r[row]); // translation kept
        store(joint, m);
    }
    if (locals != nullptr)
        anmSkeleton_MarkLocalsChanged(skeleton, rotation_.turned,
                                      static_cast<int32_t>(std::size(rotation_.turned)));
    if (rotation_.root >= 0) {
        Mat44& m = local(rotation_.root);
        // The root gets R⁻¹ × L and each joint below gets R⁻¹ × L × R. Multiplied up the chain,
        // the inner R × R⁻¹ pairs cancel, so each joint keeps its place and only its own axes
        // turn. Leaving a joint out of the chain would break the cancelling for those beneath it.
        turn.Left(&m);
        store(rotation_.root, m);
        for (int16_t joint : rotation_.below) {
            Mat44& below = local(joint);
            turn.Right(&below);
            turn.Left(&below);
            store(joint, below);
        }
        if (locals != nullptr) {
            anmSkeleton_MarkLocalsChanged(skeleton, &rotation_.root, 1);
            anmSkeleton_MarkLocalsChanged(skeleton, rotation_.below.data(),
                                          static_cast<int32_t>(rotation_.below.size()));
        }
    }
    // Must follow the last change to the locals, since the world matrices are derived from them.
    anmSkeleton_MarkWorldDirty(skeleton);
}

// The frame's passes

namespace {

// Handles of the pass, copied first: applying damage may release some.
TypedHandle s_passHandles[kTypedHandleTableSize];

// Each handle is resolved just before its visit, so a breakable released by an earlier visit is
// skipped. The handle array is shared, so a visit must not start another pass.
template <class Visit> void ForEachBreakable(Visit visit) {
    const int32_t count =
        TypedHandle_CollectOfTag(goBreakable_HandleTag(), s_passHandles, kTypedHandleTableSize);
    for (int32_t i = 0; i < count; ++i)
        if (auto* breakable = static_cast<goBreakable*>(TypedHandle_Resolve(s_passHandles[i])))
            visit(breakable);
}

} // namespace

void goBreakable_UpdateBreakRotations() {
    ForEachBreakable([](goBreakable* breakable) {
        goClient* animation = AnimationClient(breakable->gameObject);
        // The turn is multiplied onto the current local matrices, so it must be applied once per
        // evaluated pose. Repeated on the same pose it would add up, 30 degrees becoming 60.
        if (animation != nullptr && anmClient_UpdatedThisFrame(animation))
            breakable->ApplyBreakRotation(breakable->breakAngle);
    });
}

void goBreakable_ProcessQueuedBreaks() {
    ForEachBreakable([](goBreakable* breakable) {
        if ((breakable->stateFlags & kBreakableBreakQueued) == 0) return;
        breakable->stateFlags &= ~kBreakableBreakQueued; // dropped, not delayed, when it cannot break
        if ((breakable->stateFlags & kBreakableBroken) != 0 || breakable->invulnerableTime > 0.0f) return;
        const uint64_t noFlags = 0;
        // Copies, because ApplyDamage reads them through pointers after the script hook has run,
        // and the hook may queue another break and overwrite the members.
        const Vec4 position = breakable->queuedPosition;
        const Vec4 direction = breakable->queuedDirection;
        const int32_t mode = breakable->queuedImpulseMode;
        // Without flags the scale is 1, so damage equal to the remaining hit points leaves exactly
        // 0: 30 - 30 is not above 0, and the breakable moves on one stage.
        breakable->ApplyDamage(nullptr, breakable->hitPoints, &noFlags, nullptr, &position, &direction,
                               &mode);
    });
}
