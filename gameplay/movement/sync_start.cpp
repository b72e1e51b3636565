// A synchronised branch's start: who the partner is, where the move is anchored, who takes part
// and who leads. The creature's own move is the branch its move system is in the middle of
// playing, so neither the start nor the creature's join plays one for it.
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameplay/movement/sync_move.h"

#include <cmath>

namespace ms {

namespace {

bool HasRecord(uint64_t handle) {
    return handle != 0 && SyncMove_RecordOf(handle) != nullptr;
}

// The context's place with its facing turned level: up is +Y, forward the horizontal part of its
// z axis (identity rotation when that has none).
Mat44 Flattened(const Mat44& context) {
    const Vec4 z = Mat44_Row(context, 2);
    const float x = Vec4_GetX(z), w = Vec4_GetZ(z);
    const float length = std::sqrt(x * x + w * w);
    Mat44 out = Mat44_Identity();
    if (length > 1e-6f && std::isfinite(length)) {
        const float fx = x / length, fz = w / length;
        out.r[0] = Vec4_Set(fz, 0.0f, -fx, 0.0f); // y × z
        out.r[2] = Vec4_Set(fx, 0.0f, fz, 0.0f);
    }
    out.r[3] = Vec4_SetW(Mat44_Row(context, 3), Vec4_Set(1.0f, 1.0f, 1.0f, 1.0f));
    return out;
}

bool InAMove(const SyncMove* record) {
    return record != nullptr && (record->IsStarted() || record->IsLinked());
}

} // namespace

uint64_t SyncMove_ChoosePartner(uint8_t requestFlags, const SyncPartnerChoice& choice) {
    if (HasRecord(choice.stored)) return choice.stored;
    const struct {
        uint8_t flag;
        uint64_t handle;
    } byFlag[] = {{kSyncRequestLockOnPartner, choice.lockOn},
                  {kSyncRequestTargetPartner, choice.moveTarget},
                  {kSyncRequestPlayerPartner, choice.player}};
    for (const auto& c : byFlag)
        if ((requestFlags & c.flag) != 0 && HasRecord(c.handle)) return c.handle;
    const uint64_t fallback = choice.useRemembered ? choice.remembered : choice.moveTarget;
    return HasRecord(fallback) ? fallback : 0;
}

bool SyncMove_StartRequest(SyncMove& creature, const SyncRequest& request, uint64_t partner) {
    const uint64_t self = creature.Self();
    if (partner == self || !HasRecord(partner)) partner = 0;
    if (partner == 0 && (request.flags & kSyncRequestNoPartnerNeeded) == 0) return false;

    bool anchored = request.context != nullptr;
    Mat44 reference = anchored ? Flattened(*request.context) : Mat44_Identity();
    Mat44 partnerWorld, ownWorld;
    if ((request.flags & kSyncRequestAnchorOnPartner) != 0 && partner != 0 &&
        SyncMove_WorldMatrix(partner, &partnerWorld) && SyncMove_WorldMatrix(self, &ownWorld)) {
        reference = partnerWorld;
        reference.r[3] = ownWorld.r[3];
        anchored = true;
    }

    // Gathered before the breaks below empty the lists.
    uint64_t participants[SyncMove::kMaxParticipants];
    int32_t count = 0;
    if ((request.flags & kSyncRequestTakeParticipants) == 0) {
        if (partner != 0) participants[count++] = partner;
    } else {
        for (int32_t i = 0; i < creature.count && count < SyncMove::kMaxParticipants; ++i) {
            const uint64_t handle = creature.entries[i].handle;
            if (handle != partner && handle != self && HasRecord(handle)) participants[count++] = handle;
        }
    }

    if (InAMove(&creature)) creature.Break();
    SyncMove* partnerRecord = partner != 0 ? SyncMove_RecordOf(partner) : nullptr;
    if (InAMove(partnerRecord)) partnerRecord->Break();

    SyncStartDesc start;
    start.fixedReference = anchored ? 1 : 0;
    start.reference = reference;
    SyncJoinDesc join;
    join.moveName = request.partnerMove;
    join.start = request.start;

    SyncMove* leader = &creature;
    int32_t role = 1; // in join order; the leader's is 0
    if ((request.flags & kSyncRequestPartnerLeads) != 0 && partnerRecord != nullptr) {
        leader = partnerRecord;
        // The partner's start and the creature's join play nothing: the creature's move is
        // already being played, the partner's follows.
        const uint8_t noMoves = leader->flags & kSyncNoMoves;
        leader->flags |= kSyncNoMoves;
        leader->Start(start);
        SyncJoinDesc own;
        own.handle = self;
        own.role = role++;
        (void)leader->AddParticipant(own);
        leader->flags = uint8_t((leader->flags & ~kSyncNoMoves) | noMoves);
        if (noMoves == 0 && !SyncMove_PlayNamedMove(partner, request.partnerMove, request.start))
            (void)SyncMove_PlayNamedMove(partner, request.moveName, request.start, self);
        leader->flags &= uint8_t(~kSyncLinkedDirty);
    } else {
        leader->Start(start);
    }
    for (int32_t i = 0; i < count; ++i) {
        if (participants[i] == leader->Self()) continue;
        join.handle = participants[i];
        join.role = role++;
        (void)leader->AddParticipant(join);
    }
    return true;
}

} // namespace ms
