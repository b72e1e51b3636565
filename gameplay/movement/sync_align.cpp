// The alignment of a synchronised move's participants each tick: the reference creature and its
// joint give one world frame; creatures hang on it through their motion records (or blend toward
// it), objects blend toward it and their clips run on the leader's move. Clips that end during
// the walk tell their scripts once the walk is over.
#include "core/math/mat44_build.h"
#include "core/math/quat.h"
#include "core/text/string_hash.h"
#include "gameplay/movement/sync_move.h"

#include <cmath>
#include <cstring>

namespace ms {

namespace {

// The whole link to the engine. Any hook may be null, and the small wrappers below turn a missing
// one into a neutral answer: no flags, zero time, the identity matrix or false.
constinit SyncAlignHooks g_align{};
constexpr float kRateTolerance = 0.001f;
constexpr float kLongClipRatio = 1.5f;
constexpr float kPhaseWrap = 0.99f;
constexpr float kReferenceHalfLife = 0.5f;
constexpr uint32_t kReversedBit = 1u << 17;

uint32_t MoveFlagsOf(uint64_t creature) {
    return g_align.moveFlags != nullptr && creature != 0 ? g_align.moveFlags(creature) : 0;
}
float FrameTime(uint64_t creature) {
    return g_align.frameTime != nullptr ? g_align.frameTime(creature) : 0.0f;
}
bool WorldOf(uint64_t handle, Mat44* out) {
    *out = Mat44_Identity();
    return g_align.worldMatrix != nullptr && g_align.worldMatrix(handle, out);
}
// A negative joint or a failed lookup normally leaves the identity, so callers that ignore the
// result align the object's own origin instead of a joint.
bool JointOf(uint64_t handle, int16_t joint, Mat44* out) {
    *out = Mat44_Identity();
    return joint >= 0 && g_align.jointMatrix != nullptr && g_align.jointMatrix(handle, joint, out);
}
// The animation reference joint, else the candidate the move names for this side.
int16_t AlignJointOf(uint64_t creature, uint64_t candidate) {
    const int16_t reference = g_align.alignJoint != nullptr ? g_align.alignJoint(creature) : int16_t(-1);
    if (reference >= 0 || candidate == 0 || g_align.jointNamed == nullptr) return reference;
    return g_align.jointNamed(creature, candidate);
}
bool LeaderMoveOf(uint64_t creature, SyncLeaderMove* out) {
    *out = SyncLeaderMove{};
    return g_align.leaderMove != nullptr && g_align.leaderMove(creature, out);
}
const void* IdentityOf(uint64_t creature) {
    return g_align.identity != nullptr ? g_align.identity(creature) : nullptr;
}
bool Finite(const Mat44& m) {
    for (const Vec4& r : m.r)
        if (!std::isfinite(Vec4_GetX(r)) || !std::isfinite(Vec4_GetY(r)) || !std::isfinite(Vec4_GetZ(r)) ||
            !std::isfinite(Vec4_GetW(r)))
            return false;
    return true;
}
bool MovedThisFrame(uint64_t creature) {
    return g_align.movedFrame != nullptr && g_align.movedFrame(creature) == SyncMove_FrameNumber();
}
// A participant counts as a creature when it has a move record; the others are treated as objects.
bool IsCreature(uint64_t handle) {
    return SyncMove_RecordOf(handle) != nullptr;
}

// A zero or NaN length fails the test and gives the identity rather than a division by zero.
Quat Normalised(Quat q) {
    const float n = std::sqrt(Vec4_GetX(Vec4_Dot4(q.v, q.v)));
    return n > 0.0f ? Quat{Vec4_Scale(q.v, 1.0f / n)} : Quat_Identity();
}

} // namespace

// The table is copied, so the caller's struct may go away afterwards, though what its hooks point
// to must remain. Null clears every hook.
void SyncAlignHooks_Install(const SyncAlignHooks* hooks) {
    g_align = hooks != nullptr ? *hooks : SyncAlignHooks{};
}

const SyncAlignHooks& SyncAlignHooks_Installed() {
    return g_align;
}

bool SyncMove_WorldMatrix(uint64_t handle, Mat44* out) {
    return WorldOf(handle, out);
}
int32_t SyncMove_FrameNumber() {
    return g_align.frameNumber != nullptr ? g_align.frameNumber() : 0;
}

uint32_t SyncMove_LeaderMoveFlags(uint64_t creature) {
    return MoveFlagsOf(creature);
}

void BlendTransformMasked(const Mat44& current, const Mat44& target, float k, uint32_t flags, Mat44* out) {
    const Vec4 from = current.r[3];
    const Vec4 to = target.r[3];
    // k = 1 lands on the target itself: from + (to - from) may be an ulp off it.
    const auto axis = [k](float f, float t, bool keep) {
        return keep ? f : (k == 1.0f ? t : f + k * (t - f));
    };
    // Computed before out is written, so out may be the same matrix as current or target.
    const Vec4 position = Vec4_Set(axis(Vec4_GetX(from), Vec4_GetX(to), (flags & kSyncMoveKeepX) != 0),
                                   axis(Vec4_GetY(from), Vec4_GetY(to), (flags & kSyncMoveKeepY) != 0),
                                   axis(Vec4_GetZ(from), Vec4_GetZ(to), (flags & kSyncMoveKeepZ) != 0), 1.0f);
    if ((flags & kSyncMoveKeepRotation) != 0 || k == 0.0f) {
        *out = current;
        out->r[3] = position;
        return;
    }
    if (k == 1.0f) { // the target's rotation as it stands, not through quaternions
        *out = target;
        out->r[3] = position;
        return;
    }
    const Quat a = Quat_FromMatrix(current);
    Quat b = Quat_FromMatrix(target);
    // The shorter way round: q and -q are the same rotation.
    if (Vec4_GetX(Vec4_Dot4(a.v, b.v)) < 0.0f) b = Quat{Vec4_Neg(b.v)};
    // A normalised linear blend, cheaper than a slerp. With the signs matched above, two unit
    // quaternions cannot cancel out, so the sum has a usable length.
    const Quat q = Normalised(Quat{Vec4_Add(Vec4_Scale(a.v, 1.0f - k), Vec4_Scale(b.v, k))});
    Mat44_FromQuatPos(out, q, position);
}

float GetSyncPhase(const SyncAnimState& state, uint32_t moveFlags) {
    // Written as a negated comparison so that a NaN duration is also rejected. The -1 means no
    // phase is known.
    if (!(state.duration > 0.0f)) return -1.0f;
    float phase = state.time / state.duration;
    // The phase is mirrored only when the move's reversed bit and the state disagree: 0.5 s into a
    // 2 s clip is 0.25, or 0.75 when they differ. Past 0.99 it counts as the start again.
    if (((moveFlags & kReversedBit) != 0) != state.reversed) phase = 1.0f - phase;
    return phase > kPhaseWrap ? 0.0f : phase;
}

void SyncMove::SetForcedReference(const void* identity) {
    forcedReference = identity;
    // Otherwise an identity that matches nobody would end the search at the fixed frame instead of
    // going on to the default choice.
    flags &= uint8_t(~kSyncFixedReference);
}

// The first match wins: a move flagged as reference (the leader before participants), then the
// forced identity, then the fixed frame, and last the default. Zero comes back only for the fixed
// frame and tells BuildAlignment to use referenceFrame. The default is the leader, unless its move
// asks for a participant, in which case the first creature in the list is taken.
uint64_t SyncMove::FindReference(uint32_t moveFlags) const {
    if ((moveFlags & kSyncMoveIsReference) != 0) return self_;
    for (int32_t i = 0; i < count; ++i)
        if (IsCreature(entries[i].handle) && (MoveFlagsOf(entries[i].handle) & kSyncMoveIsReference) != 0)
            return entries[i].handle;
    if (forcedReference != nullptr) {
        if (IdentityOf(self_) == forcedReference) return self_;
        for (int32_t i = 0; i < count; ++i)
            if (IsCreature(entries[i].handle) && IdentityOf(entries[i].handle) == forcedReference)
                return entries[i].handle;
    }
    if ((flags & kSyncFixedReference) != 0) return 0;
    if ((moveFlags & kSyncMoveParticipantReference) == 0) return self_;
    for (int32_t i = 0; i < count; ++i)
        if (IsCreature(entries[i].handle)) return entries[i].handle;
    return self_;
}

void SyncMove::BuildAlignment(uint64_t reference, uint32_t moveFlags, SyncAlignment* out) const {
    *out = SyncAlignment{};
    out->leader = self_;
    out->flags = moveFlags;
    if (g_align.candidateJoints != nullptr) g_align.candidateJoints(self_, out->candidates);
    if (reference == 0) {
        out->world = referenceFrame;
        return;
    }
    out->reference = reference;
    out->joint = AlignJointOf(reference, out->candidates[0]);
    Mat44 world;
    (void)WorldOf(reference, &world);
    // A reference the motion has not moved yet this frame is where its animation's root
    // transform is about to put it: the others meet it there, not a frame behind.
    // A pose gone non-finite is not carried into everyone's placement.
    Mat44 root;
    if (!MovedThisFrame(reference) && g_align.pendingRoot != nullptr &&
        g_align.pendingRoot(reference, &root) && Finite(root)) {
        // Mul writes to its middle argument, so the copy keeps the operand apart from the output.
        const Mat44 before = world;
        Mat44::Mul(root, world, before);
    }
    Mat44 joint;
    // With no usable joint the reference's own world frame serves as the alignment.
    if (!JointOf(reference, out->joint, &joint)) {
        out->world = world;
        return;
    }
    // The joint's own world frame: a participant's joint (inverse(own joint) x frame) lands on it.
    Mat44::Mul(joint, out->world, world);
}

// Runs for the leader and for each participating creature with the same alignment. It matches move
// time, steps the weight, then offers the placement to the attach hook; only if that declines may
// the creature be moved directly.
void SyncMove::AlignCreature(const SyncAlignment& alignment) {
    flags &= uint8_t(~kSyncLeaderIsReference);
    const float dt = FrameTime(self_);
    // A participant's move keeps the reference's move time while both run at one rate.
    const uint64_t timeSource = alignment.reference != 0 ? alignment.reference : alignment.leader;
    SyncLeaderMove leader, source, own;
    // The leader's own time is never changed here. Rates of 1.0 and 1.0005 count as equal, while
    // 1.0 and 1.002 do not, and then each move keeps its own clock.
    if (alignment.leader != self_ && timeSource != self_ && (alignment.flags & kSyncMoveOwnTime) == 0 &&
        LeaderMoveOf(alignment.leader, &leader) && LeaderMoveOf(timeSource, &source) &&
        LeaderMoveOf(self_, &own) && std::fabs(source.rate - own.rate) <= kRateTolerance &&
        g_align.setMoveTime != nullptr)
        g_align.setMoveTime(self_, source.clock.time);
    // The others hang on this creature, so it must not hang on anything itself. It returns before
    // its weight is touched.
    if (self_ == alignment.reference) {
        SyncMove_Detach(self_);
        flags |= kSyncLeaderIsReference;
        return;
    }
    // Tests the weight before it is stepped, so the tick that first reaches 1 is not counted. The
    // count stops at 255 instead of wrapping.
    if (weight == 1.0f && alignedCount < 255) ++alignedCount;
    weight = SyncAlign_NextWeight(weight, dt);
    const int16_t ownJoint = AlignJointOf(self_, alignment.candidates[1]);
    SyncAttachment attachment;
    attachment.parent = alignment.reference;
    attachment.parentJoint = alignment.reference != 0 ? alignment.joint : int16_t(-1);
    attachment.ownJoint = ownJoint;
    // Bits 1, 2 and 4 follow X, Y and Z, and 8 follows rotation, the inverse of the keep flags. A
    // move that keeps only Y gives 1 + 4 + 8 = 13.
    attachment.follow = uint8_t(((alignment.flags & kSyncMoveKeepX) == 0 ? 1 : 0) |
                                ((alignment.flags & kSyncMoveKeepY) == 0 ? 2 : 0) |
                                ((alignment.flags & kSyncMoveKeepZ) == 0 ? 4 : 0) |
                                ((alignment.flags & kSyncMoveKeepRotation) == 0 ? 8 : 0));
    attachment.fixed = alignment.reference == 0;
    attachment.weight = weight;
    attachment.frame = alignment.world;
    if (g_align.attach != nullptr && g_align.attach(self_, attachment)) return;
    if (g_align.forbidsDirectAlign != nullptr && g_align.forbidsDirectAlign(self_) &&
        (alignment.flags & kSyncMoveDirectBlend) == 0)
        return;
    const float stiffness = g_align.attachStiffness != nullptr ? g_align.attachStiffness(self_) : 1.0f;
    Mat44 joint, inverse, target, current, blended;
    (void)JointOf(self_, ownJoint, &joint);
    Mat44_InverseAffine(&inverse, joint);
    // The target is the world placement that puts the creature's own joint on the alignment frame,
    // hence the inverse of that joint.
    Mat44::Mul(inverse, target, alignment.world);
    if (!WorldOf(self_, &current) || g_align.setWorldMatrix == nullptr) return;
    BlendTransformMasked(current, target, SyncAlign_BlendFactor(stiffness, dt), alignment.flags, &blended);
    if (std::memcmp(&blended, &current, sizeof blended) != 0) g_align.setWorldMatrix(self_, blended);
}

bool SyncMove::SyncObject(SyncParticipant& entry, const SyncAlignment& alignment) {
    const uint64_t object = entry.handle;
    // An object with a parent is not placed here, but its clip is still driven below.
    if (g_align.hasParentObject == nullptr || !g_align.hasParentObject(object)) {
        const float step =
            g_align.objectTimeStep != nullptr ? g_align.objectTimeStep(object) : FrameTime(self_);
        // Half the remaining gap closes every sixtieth of a second whatever the frame rate: k is
        // 0.5 for a step of 1/60 and 0.75 for 1/30. With a fixed frame k is 1 and the object lands
        // at once.
        const float k = alignment.reference != 0 ? 1.0f - std::pow(kReferenceHalfLife, step * 60.0f) : 1.0f;
        const int16_t joint = g_align.syncJoint != nullptr ? g_align.syncJoint(object) : int16_t(-1);
        Mat44 jointMatrix, inverse, target, current, blended;
        (void)JointOf(object, joint, &jointMatrix);
        Mat44_InverseAffine(&inverse, jointMatrix);
        Mat44::Mul(inverse, target, alignment.world);
        if (WorldOf(object, &current) && g_align.setWorldMatrix != nullptr) {
            BlendTransformMasked(current, target, k, alignment.flags, &blended);
            // One that is in place is left alone: writing it back through its parent's inverse
            // could move it by an ulp.
            if (std::memcmp(&blended, &current, sizeof blended) != 0) g_align.setWorldMatrix(object, blended);
        }
    }
    if ((alignment.flags & (kSyncMoveOwnTime | kSyncMoveNoObjectClips)) != 0) return false;
    SyncLeaderMove move;
    SyncObjectClip clip;
    const int32_t index = entry.animationIndex >= 0 ? entry.animationIndex : 0;
    if (!LeaderMoveOf(self_, &move) || g_align.objectClip == nullptr ||
        !g_align.objectClip(object, index, &clip))
        return false;
    float time = clip.time;
    // Time keeps the clip's own value unless SyncObject_ClipTime supplies another, and it is used
    // below even when there is no hook to write it back.
    if (SyncObject_ClipTime(clip.duration, clip.time, move.clock, &time) && g_align.setObjectClip != nullptr)
        g_align.setObjectClip(object, index, time, move.rate);
    if ((entry.flags & kSyncEntryKeepsState) != 0) {
        // UpdateLinkedObjects hands this state back to PlaySyncObjectAnim, which uses it to pick a
        // variant and to carry on a long clip.
        entry.anim.duration = clip.duration;
        entry.anim.time = time;
        entry.anim.reversed = move.clock.reversed;
    }
    // True is returned once per started clip: the flag blocks repeats until PlaySyncObjectAnim
    // clears it. An object that does not want completion leaves the flag unset and is asked again
    // next tick.
    if (time < clip.duration || (entry.flags & kSyncEntryEndTold) != 0 ||
        g_align.wantsCompletion == nullptr || !g_align.wantsCompletion(object))
        return false;
    entry.flags |= kSyncEntryEndTold;
    return true;
}

// Picks a clip in steps: the given name or else the leader's animation, an indexed variant if the
// object has it, then the clip for the entry's role. The entry is updated only after playback has
// started, so a false result leaves it as it was.
bool SyncMove::PlaySyncObjectAnim(SyncParticipant& entry, uint64_t nameHash, float startTime,
                                  const SyncAnimState* state) {
    const uint32_t moveFlags = MoveFlagsOf(self_);
    if ((moveFlags & kSyncMoveNoObjectClips) != 0 || g_align.clipDuration == nullptr) return false;
    SyncLeaderMove move;
    const bool hasMove = LeaderMoveOf(self_, &move);
    const uint64_t object = entry.handle;
    uint64_t hash = nameHash != 0 ? nameHash : move.animation;
    int32_t index = -1;
    if ((moveFlags & kSyncMoveNoVariants) == 0 && state != nullptr && variantCount > 0) {
        const uint64_t variant = MakeIndexedNameHash(
            hash, "", SyncObject_VariantIndex(GetSyncPhase(*state, moveFlags), variantCount));
        // A negative duration means the object lacks that variant, and the plain name is kept.
        if (g_align.clipDuration(object, variant, &index) >= 0.0f) hash = variant;
    }
    struct Lookup {
        uint64_t object;
    } lookup{object};
    float duration = -1.0f;
    hash = SyncObject_RoleClip(
        &lookup,
        [](void* context, uint64_t h) {
            int32_t unused = -1;
            return g_align.clipDuration(static_cast<Lookup*>(context)->object, h, &unused);
        },
        hash, entry.role, &duration);
    if (hash == 0 || duration < 0.0f) return false;
    const float leaderPhase = hasMove ? move.clock.phase : 0.0f;
    float phase = 0.0f;
    // A positive start time decides the phase: 0.5 s into a 2 s clip is 0.25. Otherwise the clip
    // begins at 0, unless it runs longer than 1.5 times the leader's move; then it continues from
    // its previous phase, or from the leader's when there is none. Against a 2 s move, a 4 s clip
    // last at 1 s resumes at 0.25.
    if (startTime > 0.0f && duration > 0.0f) {
        phase = startTime / duration;
    } else if (hasMove && duration > kLongClipRatio * move.clock.duration) {
        if (state != nullptr && state->duration > 0.0f) {
            phase = state->time / state->duration;
            if (state->reversed != move.clock.reversed) phase = 1.0f - phase;
            if (phase > kPhaseWrap) phase = 0.0f;
        } else {
            phase = leaderPhase;
        }
    }
    // A stored time outside its clip can make the phase negative, for example 1 - 4.1 / 4 when
    // mirrored.
    if (phase < 0.0f) phase = leaderPhase;
    if (g_align.playObjectClip == nullptr) return false;
    const int32_t played =
        g_align.playObjectClip(object, hash, SyncObject_StartTime(phase, duration), move.blendTime);
    if (played < 0) return false;
    entry.animationIndex = played;
    entry.flags &= uint8_t(~kSyncEntryEndTold);
    entry.frameStamp = g_align.frameNumber != nullptr ? g_align.frameNumber() : 0;
    // State may point at this same entry.anim, as it does from UpdateLinkedObjects, so these
    // writes must come after the last read of state.
    entry.anim.nameHash = hash;
    entry.anim.duration = duration;
    return true;
}

void SyncMove::UpdateLinkedObjects() {
    SyncLeaderMove move;
    (void)LeaderMoveOf(self_, &move);
    const int32_t frame = g_align.frameNumber != nullptr ? g_align.frameNumber() : 0;
    for (int32_t i = 0; i < count; ++i) {
        SyncParticipant& entry = entries[i];
        // An entry stamped this frame has already been started and would otherwise restart. Frame
        // 0 means no frame number is available, so nothing is skipped.
        if (entry.frameStamp == frame && frame != 0) continue;
        if (IsCreature(entry.handle))
            SyncMove_PlayRoleMove(self_, entry.handle, entry.role);
        else
            (void)PlaySyncObjectAnim(entry, move.animation, -1.0f, &entry.anim);
    }
}

// The tick's order matters: the reference is chosen first, one alignment is built from it, the
// leader is aligned, and then the participants use that same alignment.
void SyncMove::Update(uint32_t moveFlags) {
    const uint64_t reference = FindReference(moveFlags);
    if (reference != 0) {
        // Finding a live reference drops any stored fixed frame for good, so a later tick cannot
        // fall back to an old place.
        referenceFrame = Mat44_Identity();
        flags &= uint8_t(~kSyncFixedReference);
    }
    SyncAlignment alignment;
    BuildAlignment(reference, moveFlags, &alignment);
    AlignCreature(alignment);
    SyncCompletions completions;
    // By index with the count read each time: an entry's hooks may not change the list, but a
    // count read once would outlive a removal.
    for (int32_t i = 0; i < count; ++i) {
        SyncParticipant& entry = entries[i];
        if (SyncMove* creature = SyncMove_RecordOf(entry.handle)) {
            // Creatures are aligned every tick, whereas objects are handled only with a fixed
            // frame or while the move is advancing.
            creature->AlignCreature(alignment);
        } else if ((reference == 0 || (flags & kSyncAdvancing) != 0) && SyncObject(entry, alignment)) {
            (void)completions.Add(entry.handle);
        }
    }
    // Notifying here means a script that changes the participant list cannot disturb the loop or
    // its entry references.
    completions.Flush(
        [](uint64_t object, void*) {
            if (g_align.notifyComplete != nullptr) g_align.notifyComplete(object);
        },
        nullptr);
}

} // namespace ms
