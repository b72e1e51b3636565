/*
 * Keeps a creature's motion record between frames and carries it through a solve. PrepareFrame
 * builds a working MotionState from the record's pose, parameters and inputs, ComputeVelocity
 * turns that into a wanted velocity and yaw, and Update takes the solved result back and ends in
 * Finish, which derives rates and publishes to the creature. Requests such as pushes, timed moves
 * and attachment are read from requestOwner's header, which need not be this record's own, while
 * pose, ground and contacts live in the motion member. PrepareFrame must run before
 * ComputeVelocity in a frame, because the latter relies on the platform velocity and yaw change it
 * stored.
 */
#include "gameplay/movement/creature_motion_record.h"

#include "core/system/engine_frame.h"
#include "engine/physics/collision_client.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/locomotion.h"
#include "gameplay/movement/motion_solve.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr float kRecordDegree = 0.017453292f;
constexpr float kPadDeadZone = 0.01f;
// Height of a unit normal tilted 45 degrees; a contact whose normal has a smaller absolute Y is
// steeper than that and counts as a wall.
constexpr float kWallTouchY = 0.707f;
constexpr uint32_t kRecordControlPlayer = 4; // controlKind of a player-driven creature

Vec4 RecordFlat(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f);
}

// Angle in radians between two vectors of any length. A zero vector gives 0, so a creature
// standing still never exceeds a positive turn limit. The clamp keeps rounding from pushing the
// cosine past 1, where acos returns NaN.
float AngleBetween(Vec4 a, Vec4 b) {
    const float la = Motion_Length3(a), lb = Motion_Length3(b);
    if (la <= 0.0f || lb <= 0.0f) return 0.0f;
    return std::acos(std::clamp(Motion_Dot3(a, b) / (la * lb), -1.0f, 1.0f));
}

// Either a parent record or bit 0x10, which selects the stored attachTransform, makes the record
// attached.
bool Attached(const MotionRequestHeader& h) {
    return h.attachParent != nullptr || (h.attachFlags & 0x10) != 0;
}

// The creature's move state for the frame: pad and facing targets, alive, the evade move's
// default direction.
void GatherCreatureInputs(const goSoldier* c, MotionState* f) {
    if (c == nullptr) return;
    // The move input's direction carries its magnitude in w (the locomotion controller's speed
    // ratio, the stick's deflection), not in its length.
    Vec4 pad = Vec4_WithW(c->moveInput.direction, 0.0f);
    float magnitude = Vec4_GetW(c->moveInput.direction);
    const float length = Motion_Length3(pad);
    // Written as a negated >= so that a NaN magnitude also ends up as zero. The length test keeps
    // the division below from dividing by zero.
    if (!(magnitude >= kPadDeadZone) || length <= 0.0f) magnitude = 0.0f;
    if (magnitude > 1.0f) magnitude = 1.0f;
    if (magnitude == 0.0f) {
        // A resting pad still needs a unit direction: +Z for an evade move, -Z otherwise. This
        // reads f->params, so the parameters must be resolved before this call.
        pad = f->params.isEvadeMove ? Vec4_UnitZ() : Vec4_Set(0, 0, -1, 0);
    } else {
        pad = Vec4_Scale(pad, 1.0f / length);
    }
    // The stored pad is a unit direction with the deflection in w: an input of (0, 0, 2) with w
    // 0.5 becomes (0, 0, 1) with w 0.5.
    f->pad = Vec4_WithW(pad, magnitude);
    f->padFacing = c->moveInput.desiredFacing;
    f->speedCap = Locomotion_SpeedCap(c->maxSpeedOverrides, int32_t(std::size(c->maxSpeedOverrides)));
    // The move system's flags (its stance's and its running moves'), not the creature's movement
    // word: that one names its flying and IO systems, and the player's carries bit 3, which would
    // take the pad's rotation away for good.
    f->moveFlags = c->moveSystem != nullptr ? int32_t(c->moveSystem->GetAllMoveFlags()) : 0;
    f->alive = c->deathState == 0;
}

// What the creature holds of its parameter sources, for the parts the record does not name
// itself: its own block, the state maps of its banks (the most wanted bank last, so it wins) at
// its action state, and the override stack headed by its locomotion's block.
struct CreatureParamSources {
    // Backing storage that MotionParamSources points into, so it has to live until the parameters
    // are resolved.
    MotionStateTable tables[kBankStackCapacity];
    const dc::tMotionParams* stack[1];
};

// Fills just the sources that are still null, so whatever the record names itself takes precedence
// over the creature's.
void GatherParamSources(const goSoldier* c, MotionParamSources* s, CreatureParamSources* store) {
    if (c == nullptr) return;
    if (s->own == nullptr) s->own = &c->motionParams[kSoldierMotionParamsOwn];
    if (s->stateTables == nullptr) {
        int32_t n = 0;
        // Bounded by the table array's capacity. Null banks are skipped and the rest packed, so n
        // can be smaller than the bank count, but the order is kept.
        const uint32_t banks = std::min(c->bankStack.banks.Count(), kBankStackCapacity);
        for (uint32_t i = 0; i < banks; ++i) {
            const dc::tNavBank* bank = c->bankStack.banks.ItemAt(i);
            if (bank != nullptr) store->tables[n++] = MotionStateTable_OfMap(bank->MotionMap);
        }
        s->stateTables = store->tables;
        s->stateTableCount = n;
        s->stateId = uint16_t(c->update.actionState);
    }
    if (s->overrides == nullptr) {
        store->stack[0] = &c->motionParams[kSoldierMotionParamsLocomotion];
        s->overrides = store->stack;
        s->overrideCount = 0;
    }
}

} // namespace

// attachTransform sits outside the header, so it is reset alongside it; otherwise a later
// attachment by bit 0x10 could follow the last target.
void CreatureMotionRecord::ResetHeader() {
    MotionRequestHeader_Reset(&header);
    attachTransform = Mat44_Identity();
}

// Takes the record over for a creature. The enabled flag is set after the header reset so that it
// survives, and a creature without a game object starts at the identity pose.
void CreatureMotionRecord::Attach(goSoldier* creature) {
    // A pool record starts its new owner with nothing of the last one's requests.
    ResetHeader();
    requestOwner = this;
    hasFinalOverride = 0;
    header.flags |= kMotionFlagEnabled;
    owner = creature;
    Mat44 world = Mat44_Identity();
    if (creature != nullptr && creature->gameObject != nullptr)
        creature->gameObject->transform.GetWorldMatrix(&world);
    ResetToPose(world);
    if (creature != nullptr) goSoldier_MarkMotionClients(creature);
}

// The reset comes first: when requestOwner is this record, resetting afterwards would wipe the
// mode request. A request of 2 makes the next PrepareFrame clear the upright bit.
void CreatureMotionRecord::Detach() {
    ResetHeader();
    requestOwner->header.modeRequest = 2;
    owned = 0;
    owner = nullptr;
}

// Restarts the record at a pose with no velocity, contacts, ground or timed requests, and marks it
// upright. It edits this record's own header, not requestOwner's.
void CreatureMotionRecord::ResetToPose(const Mat44& world) {
    motion = MotionState{};
    motion.ground = MotionGroundRecord{};
    for (Vec4& r : results) r = Vec4_Zero();
    lastWorldVelocity = velocityCopy = extra = Vec4_Zero();
    // Position and the yaw of the Z axis are all that is taken from the matrix, so pitch, roll and
    // scale are dropped. transform is then copied from the rebuilt pose.
    MotionState_SetPose(&motion, Vec4_WithW(world.r[3], 1.0f), MotionYaw_OfAxis(world.r[2]));
    transform = motion.transform;
    motion.velocity = Vec4_Zero();
    motion.contactCount = 0;
    motion.touchCount = 0;
    stateBits |= kMotionRecordUpright;
    header.mode &= uint8_t(~(kMotionModeTurnToYaw | kMotionModeMoveToPoint));
    header.turnTimeLeft = header.moveTimeLeft = 0.0f;
    header.blockB[0] = 0;
    header.attachParent = nullptr;
    // Clears the low five bits, which hold the axis masks, the yaw follow and the stored-target
    // choice, and keeps the top three: 0x2B becomes 0x20.
    header.attachFlags &= 0xE0;
    header.parentJoint = -1;
    header.pushTimeLeft = header.pushTotal = 0.0f;
}

// Compares the pointer without reading through it. Clearing the whole ground record also drops the
// client, so PrepareFrame no longer treats the creature as riding that body.
void CreatureMotionRecord::ForgetGroundBody(const void* body) {
    if (body == nullptr || motion.ground.client != body) return;
    motion.ground = MotionGroundRecord{};
    motion.groundValid = false;
}

// Fills f and result for a solve. The step numbers do not follow the running order: parameters are
// resolved before the inputs that read them.
void CreatureMotionRecord::PrepareFrame(MotionState* f, MotionFrameResult* result, float dt, bool apply) {
    MotionRequestHeader& h = requestOwner->header;
    // 1. The mode request.
    if (h.modeRequest != 0) {
        // Request 1 means upright and any other non-zero value means not upright. The request is
        // consumed once, and the timed modes and attachment are cancelled only if the state really
        // changes.
        const bool wanted = h.modeRequest == 1;
        h.modeRequest = 0;
        if (wanted != ((stateBits & kMotionRecordUpright) != 0)) {
            h.mode &= uint8_t(~(kMotionModeTurnToYaw | kMotionModeMoveToPoint));
            h.turnTimeLeft = h.moveTimeLeft = 0.0f;
            h.attachParent = nullptr;
            h.attachFlags &= 0xE0;
            h.parentJoint = -1;
        }
        stateBits =
            uint8_t(wanted ? (stateBits | kMotionRecordUpright) : (stateBits & ~kMotionRecordUpright));
    }
    // 2. The platform: the cached frame without apply; the physics world's read is the solve's
    // (the ground client's body), so a record without one stands on nothing that moves.
    const bool onPlatform = (stateBits & kMotionRecordUpright) == 0 && motion.ground.client != nullptr;
    // A cached platform frame is used just for a query without apply. In the other cases pf is a
    // default one, and the cache is dropped as soon as the record is upright or has no ground
    // client.
    PlatformFrame pf = onPlatform && !apply ? platform : PlatformFrame{};
    if (!onPlatform) platform = PlatformFrame{};
    // 3. The frame from the record's pose.
    *f = MotionState{};
    MotionState_SetPose(f, motion.position, motion.yaw);
    f->velocity = motion.velocity;
    // Velocity of the platform at the creature's position: linear plus angular cross arm. With
    // angular (0, 1, 0) and arm (2, 0, 0) the turning adds (0, 0, -2).
    const Vec4 arm = Vec4_Sub(motion.position, pf.world.r[3]);
    f->platformVelocity = Vec4_WithW(Vec4_Add(Vec4_Cross3(pf.angular, arm), pf.linear), 0.0f);
    result->platformVelocity = f->platformVelocity;
    result->platformYawChange = Vec4_GetY(pf.angular) * dt;
    // 5. Parameters (before the inputs: the evade move's default pad direction reads them).
    MotionParams_DefaultRuntime(&f->params);
    // Works on a copy, so the pointers into the local creatureSources never reach the member, and
    // the creature's banks and action state are gathered afresh each time.
    MotionParamSources frameSources = sources;
    CreatureParamSources creatureSources;
    GatherParamSources(owner, &frameSources, &creatureSources);
    if (hasFinalOverride != 0) frameSources.finalOverride = &finalOverride;
    ResolveMotionParams(&f->params, frameSources);
    // 4. The creature's inputs.
    GatherCreatureInputs(owner, f);
    // 6. The previous pad direction.
    f->previousPad = f->params.lockPadInputToPrevious ? motion.previousPad : motion.pad;
    // 8. Copies of the record's frame values.
    f->lockValue = motion.lockValue;
    f->groundValid = motion.ground.valid != 0;
    f->ground = motion.ground;
    if (f->groundValid) f->groundNormal = motion.ground.normal;
    f->groundDistance = motion.ground.height;
    f->contactCount = motion.contactCount;
    f->touchCount = motion.touchCount;
    for (int32_t i = 0; i < motion.contactCount; ++i) f->contacts[i] = motion.contacts[i];
    for (int32_t i = 0; i < motion.touchCount; ++i) f->touches[i] = motion.touches[i];
    f->reference = motion.reference;
    // Either the last update's landing or the air state machine still reading grounded is enough,
    // so the two need not change in the same frame.
    if ((stateBits & kMotionRecordLanded) != 0 || air.record == kMotionAirGrounded)
        f->flags |= kMotionFrameGrounded;
    // 10. The blended shape.
    f->shapeOffset = ShapeChannelSet_Update(&channels, f->params, dt);
    // The blended channel values replace the radii just resolved, so a parameter change reaches
    // the solve through the channels instead of directly.
    f->params.environmentRadius = channels.channels[0].Value();
    f->params.creatureRadius = channels.channels[5].Value();
    f->params.attackRadius = channels.channels[6].Value();
    // 11. Attachment ends the point and yaw modes.
    if (Attached(h)) {
        h.mode &= uint8_t(~(kMotionModeTurnToYaw | kMotionModeMoveToPoint));
        h.turnTimeLeft = h.moveTimeLeft = 0.0f;
    }
}

// Gives the local velocity and yaw change that close a fraction k of the gap to the attachment
// target in this step. A gap of 1 with k 0.25 and dt 0.05 asks for 5 units per second.
void CreatureMotionRecord::AttachedVelocity(const MotionState& f, float dt, MotionFrameResult* result,
                                            Vec4* local, float* yawChange) {
    const MotionRequestHeader& h = requestOwner->header;
    Mat44 target = attachTransform;
    // Bit 0x10 wins over a parent: the stored transform is then the target even if attachParent is
    // set.
    if ((h.attachFlags & 0x10) == 0 && h.attachParent != nullptr) {
        // The parent's record supplies its pose (its joints are the animation system's).
        const auto* parent = static_cast<const CreatureMotionRecord*>(h.attachParent);
        target = MotionYaw_Rotation(parent->motion.yaw, parent->motion.position);
        result->parent = const_cast<CreatureMotionRecord*>(parent);
    }
    const float k = Locomotion_FollowFactor(attachStiffness, dt);
    const Vec4 e = Vec4_Sub(target.r[3], motion.position);
    // Attach flag bits 1, 2 and 4 enable following along world X, Y and Z; an axis left out gets
    // no correction.
    const float m[3] = {(h.attachFlags & 1) != 0 ? 1.0f : 0.0f, (h.attachFlags & 2) != 0 ? 1.0f : 0.0f,
                        (h.attachFlags & 4) != 0 ? 1.0f : 0.0f};
    const Vec4 masked =
        Vec4_Set(Vec4_GetX(e) * m[0] * k, Vec4_GetY(e) * m[1] * k, Vec4_GetZ(e) * m[2] * k, 0.0f);
    // The platform's velocity is taken out because ComputeVelocity adds it back when applying. A
    // zero dt gives no velocity instead of a division by zero.
    const Vec4 world = dt > 0.0f ? Vec4_Sub(Vec4_Scale(masked, 1.0f / dt), f.platformVelocity) : Vec4_Zero();
    *local = MotionState_ToLocal(f, world);
    result->attachOffset = Vec4_Sub(motion.position, target.r[3]);
    *yawChange = 0.0f;
    // The difference is wrapped before scaling: yaws of 3.1 and -3.1 differ by 6.2 as plain
    // numbers though they almost coincide. The platform's yaw change is subtracted for the same
    // reason as its velocity.
    if ((h.attachFlags & 8) != 0) {
        *yawChange =
            MotionYaw_Wrap(MotionYaw_OfAxis(target.r[2]) - motion.yaw) * k - result->platformYawChange;
    }
}

// Without apply this is a query: the header's mode and turn timer are not written back here, and
// the reported velocity is the one last applied.
void CreatureMotionRecord::ComputeVelocity(float dt, bool apply, const CreatureMotionTuning* tuning,
                                           MotionState* f, MotionFrameResult* result) {
    MotionRequestHeader& h = requestOwner->header;
    // 1. The result starts at the record's pose.
    result->position = motion.position;
    result->velocity = motion.velocity;
    result->yaw = motion.yaw;
    result->companion = companion;
    result->side = (stateBits & kMotionRecordSide) != 0 ? 1 : 0;
    result->stop = 0;
    LocomotionRates rates;
    if (tuning != nullptr) {
        rates.normal = Vec4_GetX(tuning->c);
        rates.touching = Vec4_GetY(tuning->c);
        rates.evade = Vec4_GetZ(tuning->c);
    }
    Vec4 local = Vec4_Zero();
    float yawChange = 0.0f;
    // A record that is neither enabled nor in side mode keeps a zero local velocity, so when
    // applied it moves just with its platform.
    const bool driven = (h.flags & kMotionFlagEnabled) != 0 || (h.mode & kMotionModeSide) != 0;
    if (driven) {
        // Mode bits 0x11 force free movement even while attached. Update uses the same test to
        // decide whether timers run, so the two must stay in step.
        if (!Attached(h) || (h.mode & 0x11) != 0) {
            const FreeVelocityResult free = MotionState_ComputeFreeVelocity(*f, h, rates, dt, apply);
            local = free.local;
            result->stop = free.stop ? 1 : 0;
            // The turn works on a copy of the header's turn state, which goes back below only with
            // apply, so a query does not use up turn time.
            LocomotionTurn t;
            t.modeBits = h.mode;
            t.sideA = h.reference.r[1];
            t.sideB = h.reference.r[2];
            t.sideHysteresis = h.sideHysteresis;
            t.sideBit = result->side;
            t.targetYaw = h.turnTargetYaw;
            t.turnTimeLeft = h.turnTimeLeft;
            t.yaw = motion.yaw;
            t.platformYawChange = result->platformYawChange;
            t.xAxis = f->transform.r[0];
            t.zAxis = f->transform.r[2];
            t.rootMotionZ = f->rootDelta.r[2];
            t.padFacing = f->padFacing;
            t.cameraFacing = f->cameraFacing;
            t.moveFlags = f->moveFlags;
            yawChange = Locomotion_ComputeTurn(&t, f->params, dt, apply);
            if (apply) {
                h.mode = t.modeBits;
                h.turnTimeLeft = t.turnTimeLeft;
                result->side = t.sideBit;
            }
        } else {
            AttachedVelocity(*f, dt, result, &local, &yawChange);
        }
    }
    // 4. World velocity with the platform's.
    if (apply) {
        // The local velocity is relative to the platform, so its velocity and yaw change are added
        // here, once. lastWorldVelocity keeps the sum for later queries.
        result->velocity = Vec4_WithW(Vec4_Add(MotionState_ToWorld(*f, local), f->platformVelocity), 0.0f);
        yawChange += result->platformYawChange;
        lastWorldVelocity = result->velocity;
    } else {
        result->velocity = lastWorldVelocity;
    }
    result->yaw = MotionYaw_Wrap(motion.yaw + yawChange);
}

// Returns 1, 0 or -1, a later test overriding an earlier one. The limits grow with dt: at 0.02 a
// touching creature needs more than 2 degrees between velocity and reference for 1, while more
// than 4 degrees between the two references gives -1. A scripted mode gives -1 regardless.
float Motion_TurnSignal(Vec4 relativeVelocity, Vec4 reference, Vec4 jobReference, Vec4 frameReference,
                        bool touching, uint8_t mode, float dt) {
    float signal = 0.0f;
    if (touching &&
        AngleBetween(RecordFlat(relativeVelocity), RecordFlat(reference)) > dt * 100.0f * kRecordDegree)
        signal = 1.0f;
    if (AngleBetween(RecordFlat(jobReference), RecordFlat(frameReference)) > dt * 200.0f * kRecordDegree)
        signal = -1.0f;
    if ((mode & (kMotionModeScriptedA | kMotionModeScriptedB)) != 0) signal = -1.0f;
    return signal;
}

// Takes the solve's result into the record. The frame is copied over motion first, and contacts,
// ground, velocity and pose are laid on top, so moving that copy later would undo them.
void CreatureMotionRecord::Update(const MotionUpdateInput& in, float dt) {
    MotionRequestHeader& h = requestOwner->header;
    // 1.
    h.flags &= uint8_t(~(kMotionFlagVerticalOnly | kMotionFlagKeepVerticalAnim));
    // 2. Timers.
    if ((!Attached(h) || (h.mode & 0x11) != 0) && (h.mode & kMotionModeSide) == 0) {
        if ((h.mode & kMotionModeMoveToPoint) != 0) {
            h.moveTimeLeft = std::max(h.moveTimeLeft - dt, 0.0f);
        } else if (in.frame == nullptr || !in.frame->noPush) {
            h.pushTimeLeft -= dt;
            if (h.pushTimeLeft <= 0.0f) {
                h.pushTimeLeft = 0.0f;
                h.push = Vec4_Zero();
                h.pushTotal = 0.0f;
            }
        }
    }
    // 3. The resolved frame.
    stateBits = uint8_t((stateBits & ~kMotionRecordJobA) | (in.jobBit != 0 ? kMotionRecordJobA : 0));
    extra = in.vector;
    value64 = in.value64;
    value32 = in.value32;
    for (int32_t i = 0; i < 6; ++i) results[i] = in.results[i];
    if (in.frame != nullptr) motion = *in.frame;
    // A null array counts as empty, whatever count comes with it. The touch count is also clamped
    // to the fixed array's size before the copy.
    motion.contactCount =
        MotionContacts_Take(motion.contacts, in.contacts, in.contacts != nullptr ? in.contactCount : 0);
    motion.touchCount = std::clamp(in.touches != nullptr ? in.touchCount : 0, 0, kMotionMaxTouches);
    for (int32_t i = 0; i < motion.touchCount; ++i) motion.touches[i] = in.touches[i];
    motion.ground = in.ground;
    motion.groundValid = in.ground.valid != 0;
    // 4. The air timer.
    if ((h.mode & kMotionModeKeepAirTimer) != 0) {
        air.airTime = std::max(air.airTime, kMotionAirGrace);
        stateBits &= uint8_t(~kMotionRecordLanded);
    } else if (in.landed) {
        stateBits |= kMotionRecordLanded;
        air.airTime = 0.0f;
    } else {
        air.airTime = std::max(air.airTime, 0.0f);
        stateBits &= uint8_t(~kMotionRecordLanded);
    }
    // 5. The pose.
    motion.velocity = in.velocity;
    velocityCopy = in.velocity;
    companion = in.companion;
    MotionState_SetPose(&motion, Vec4_WithW(in.position, 1.0f), in.yaw);
    if (in.channels != nullptr) channels = *in.channels;
    stateBits =
        uint8_t((stateBits & ~(kMotionRecordUpright | kMotionRecordSide | kMotionRecordJobB)) |
                (in.upright != 0 ? kMotionRecordUpright : 0) | (in.side != 0 ? kMotionRecordSide : 0));
    // Kept for Finish, which compares it with the frame's reference for the turn signal.
    jobReference = in.reference;
    // 6. Upright: no ground, no lock.
    if (in.upright != 0) {
        motion.ground.valid = 0;
        motion.groundValid = false;
        h.blockB[0] = 0;
        Finish(in, dt, false);
        return;
    }
    // 7. The impulse, the move-to-point end.
    if (h.impulseTime > 0.0f && (h.mode & kMotionModeMoveToPoint) == 0) {
        h.impulseTime -= dt;
        // The impulse is taken off in the creature's local frame, relative to the platform, so the
        // platform's own motion is left as it was.
        const Vec4 relative = Vec4_Sub(motion.velocity, motion.platformVelocity);
        const Vec4 local = Vec4_Sub(MotionState_ToLocal(motion, relative), in.impulseDisplacement);
        motion.velocity = Vec4_Add(MotionState_ToWorld(motion, local), motion.platformVelocity);
        if (h.impulseTime <= 0.0f) {
            h.impulseTime = 0.0f;
            h.impulseVelocity = Vec4_Zero();
        }
    }
    // The timer was already reduced above, so 0.01 left with a dt of 0.02 ends the move in this
    // same update. The creature keeps just the platform's velocity and does not coast past the
    // point.
    if ((h.mode & kMotionModeMoveToPoint) != 0 && h.moveTimeLeft <= 0.0f) {
        h.mode &= uint8_t(~kMotionModeMoveToPoint);
        motion.velocity = motion.platformVelocity;
    }
    // 8.
    if (motion.params.gravity != 0.0f) h.push = Vec4_Set(Vec4_GetX(h.push), 0.0f, Vec4_GetZ(h.push), 0.0f);
    // 9. Surface bits.
    const bool groundVectors = !Vec4_IsZero3(in.results[0]) || !Vec4_IsZero3(in.results[1]);
    const MotionSurfaceBits bits =
        MotionSurface_Classify(motion.ground, motion.contacts, motion.contactCount, groundVectors);
    stateBits =
        uint8_t((stateBits & ~(kMotionRecordFlatGround | kMotionRecordTouching | kMotionRecordSteep)) |
                (bits.flat ? kMotionRecordFlatGround : 0) | (bits.touching ? kMotionRecordTouching : 0) |
                (bits.steep ? kMotionRecordSteep : 0));
    // 10. The lock value.
    const bool lock = h.blockB[0] != 0;
    if (lock) h.blockB[0] = 0;
    if (lock) motion.lockValue = in.lockValue;
    Finish(in, dt, lock);
}

// Derives what follows from the new pose and velocity, then publishes it. Both exits of Update end
// here, after the state bits it reads are set.
void CreatureMotionRecord::Finish(const MotionUpdateInput& in, float dt, bool lockGiven) {
    goSoldier* c = owner;
    // The old X axis must be read before transform is overwritten, since the yaw rate comes from
    // the two axes.
    const Vec4 oldX = transform.r[0];
    const Mat44 world = MotionYaw_Rotation(motion.yaw, motion.position);
    const Vec4 newX = world.r[0];
    transform = world;
    // 2. The yaw rate, the velocities.
    const float cross =
        std::clamp(Vec4_GetZ(oldX) * Vec4_GetX(newX) - Vec4_GetZ(newX) * Vec4_GetX(oldX), -1.0f, 1.0f);
    yawRate = dt > 0.0f ? std::asin(cross) / dt : 0.0f;
    relativeVelocity = Vec4_WithW(Vec4_Sub(motion.velocity, motion.platformVelocity), 0.0f);
    maxSpeed = Locomotion_MaxSpeedForDirection(motion.params, MotionState_ToLocal(motion, relativeVelocity));
    // 3. The turn signal of a player-driven creature.
    const MotionRequestHeader& h = requestOwner->header;
    if (c != nullptr && c->controlKind == kRecordControlPlayer) {
        // Reported touches count at once; otherwise the contacts are searched until the first one
        // steep enough to be a wall.
        bool touching = motion.touchCount > 0;
        for (int32_t i = 0; i < motion.contactCount && !touching; ++i)
            touching = std::fabs(Vec4_GetY(motion.contacts[i].normal)) < kWallTouchY;
        turnSignal = Motion_TurnSignal(relativeVelocity, motion.reference, jobReference,
                                       in.frame != nullptr ? in.frame->reference : motion.reference, touching,
                                       h.mode, dt);
    } else {
        turnSignal = 0.0f;
    }
    // 4. The wall.
    const WallClassification wall =
        Locomotion_ClassifyWallContacts(motion.contacts, motion.contactCount, world.r[0], world.r[2]);
    wallSide = wall.side;
    wallNormal = wall.normal;
    wallBody = wall.body;
    // 6. The air state.
    MotionAirInput a;
    // This frame's landing only: the frame's grounded flag is last frame's state, and reading it
    // back here would keep a creature that left the ground grounded for good.
    a.grounded = in.landed;
    a.flat = (stateBits & kMotionRecordFlatGround) != 0;
    a.landed = (stateBits & kMotionRecordLanded) != 0;
    a.sticks = motion.params.stickToGround || motion.params.gradualStickToGround;
    // Measured against the platform: rising at 3 on a lift that rises at 3 gives 0, so the ride
    // itself does not look like a jump.
    a.relativeUp = Vec4_GetY(MotionState_ToLocal(motion, relativeVelocity));
    a.gravity = motion.params.gravity;
    a.dt = dt;
    MotionAirState_Update(&air, a);
    (void)lockGiven;
    // 1. The creature's transform and velocity.
    if (c == nullptr) return;
    c->SetWorldTransform(world);
    c->motionFrame = Engine_FrameNumber();
    c->velocity = motion.velocity;
    // The w component carries the maximum speed for the current direction of travel.
    c->scaleVector = Vec4_Set(1.0f, 1.0f, 1.0f, maxSpeed);
}

// Overwrites the record's pose, velocity and companion value and marks the ground invalid. The
// owner's own transform is not written here; Finish does that on the next Update.
void CreatureMotionRecord::ApplyToCreature(Vec4 position, Vec4 velocity, float yaw, float companionValue) {
    MotionState_SetPose(&motion, Vec4_WithW(position, 1.0f), yaw);
    motion.velocity = velocity;
    companion = companionValue;
    motion.ground.valid = 0;
    motion.groundValid = false;
    transform = motion.transform;
}

// Copies the parameters into the record, so the caller's block need not outlive the call. The
// override stays in force for later frames until Attach clears it.
void CreatureMotion_SetFinalOverride(goSoldier* creature, const dc::tMotionParams& params) {
    CreatureMotionRecord* record = creature != nullptr ? creature->motionRecord : nullptr;
    if (record == nullptr) return;
    record->finalOverride = params;
    record->hasFinalOverride = 1;
}

namespace {

void AttachHook(CreatureMotionRecord* record, goSoldier* creature) {
    record->Attach(creature);
}

// A ground body of the package's objects is going: the record stands on nothing.
void ForgetGroundHook(CreatureMotionRecord* record, const wadContext* context) {
    // The ground client is stored as an untyped pointer, so it is cast back to CollisionClient
    // before going to its goClient base. The client is read here, so this must run while it still
    // exists.
    const auto* client = static_cast<const CollisionClient*>(record->motion.ground.client);
    if (client == nullptr) return;
    const goGameObject* object = static_cast<const goClient*>(client)->owner;
    // A client with no owning object cannot be matched to a package, so it is forgotten too.
    if (object == nullptr || goGameObject_GetPackageContext(object) == context)
        record->ForgetGroundBody(record->motion.ground.client);
}

void ResetToPoseHook(CreatureMotionRecord* record, const Mat44& world) {
    record->ResetToPose(world);
}

} // namespace

// Connects the record's member functions and the frame solve to the creature side through plain
// function pointers; the small hook functions above adapt the member calls.
void CreatureMotion_InstallHooks() {
    CreatureMotionSolveHooks hooks;
    hooks.frame = &MotionSolve_RunFrame;
    hooks.attach = &AttachHook;
    hooks.forgetGround = &ForgetGroundHook;
    hooks.resetToPose = &ResetToPoseHook;
    CreatureMotionSolve_Install(&hooks);
}
