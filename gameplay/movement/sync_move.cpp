/*
 * Keeps the records of a leader and its participants in step while one synchronised move runs.
 * Each record uses one entry list in two ways: a leader's entries name its participants, and a
 * participant's single entry names its leader. Start makes a record lead, AddParticipant writes
 * both sides of a link, and RemoveParticipant undoes both. Break tears the whole move down, and
 * Tick calls it once the leader's moves are no longer synchronised. Effects on creatures go
 * through the installed hook table, and handles are resolved to records again at each use.
 */
#include "gameplay/movement/sync_move.h"

#include "core/system/debug_output.h"

namespace ms {

namespace {

constinit SyncMoveHooks g_syncHooks{};
constinit int16_t g_syncGroupCounter = 0;
constexpr float kSyncDefaultSpeed = 0.1f;

// Null covers a zero handle, a missing hook and a plain object alike, so callers take null as "no
// back link to maintain".
SyncMove* RecordOf(uint64_t handle) {
    return handle != 0 && g_syncHooks.recordOf != nullptr ? g_syncHooks.recordOf(handle) : nullptr;
}
void Send(uint64_t from, uint64_t to, int32_t message) {
    if (g_syncHooks.send != nullptr && to != 0) g_syncHooks.send(from, to, message);
}
void SetGroup(uint64_t handle, int16_t group) {
    if (g_syncHooks.setCollisionGroup != nullptr && handle != 0) g_syncHooks.setCollisionGroup(handle, group);
}
void Detach(uint64_t creature) {
    if (g_syncHooks.detach != nullptr) g_syncHooks.detach(creature);
}
bool HasController(uint64_t creature) {
    return g_syncHooks.hasController != nullptr && g_syncHooks.hasController(creature);
}
void EndRequest(uint64_t creature) {
    if (HasController(creature) && g_syncHooks.executeRequest != nullptr)
        g_syncHooks.executeRequest(creature, kMoveRequestSyncEnded);
}

} // namespace

SyncMove* SyncMove_RecordOf(uint64_t handle) {
    return RecordOf(handle);
}
void SyncMove_Detach(uint64_t creature) {
    Detach(creature);
}
void SyncMove_PlayRoleMove(uint64_t leader, uint64_t participant, int32_t role) {
    if (g_syncHooks.playRoleMove != nullptr) g_syncHooks.playRoleMove(leader, participant, role);
}
// A zero name returns false without asking the hook, which sends AddParticipant to the role move.
bool SyncMove_PlayNamedMove(uint64_t creature, uint64_t moveName, float start, uint64_t opponent) {
    return moveName != 0 && g_syncHooks.playNamedMove != nullptr &&
           g_syncHooks.playNamedMove(creature, moveName, start, opponent);
}

// The table is copied, so the caller's struct need not outlive the call; null turns every hook
// off.
void SyncMoveHooks_Install(const SyncMoveHooks* hooks) {
    g_syncHooks = hooks != nullptr ? *hooks : SyncMoveHooks{};
}

int16_t SyncMove_NextCollisionGroup() {
    // Group 0 means "no collision" to the sweep and -1 "none": neither is handed out.
    if (g_syncGroupCounter <= 0) g_syncGroupCounter = 1;
    // The wrap is tested before adding because 32767 + 1 does not fit in int16_t: after 32767
    // comes 1, so groups can repeat after a full cycle.
    const int16_t group = g_syncGroupCounter;
    g_syncGroupCounter = group == INT16_MAX ? int16_t(1) : int16_t(group + 1);
    return group;
}

int32_t SyncMove::Find(uint64_t handle) const {
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].handle == handle) return i;
    return -1;
}

// The alignment speed is looked up by kind, so kind must be set before this call. A kind outside
// 0..4 never reaches the hook and gets 0.1.
void SyncMove::ResetTiming() {
    const float speed = g_syncHooks.alignmentSpeed != nullptr && kind >= 0 && kind <= 4
                            ? g_syncHooks.alignmentSpeed(self_, kind)
                            : kSyncDefaultSpeed;
    weight = speed;
    alignedCount = 0;
}

void SyncMove::Start(const SyncStartDesc& desc) {
    // One list serves both sides: a participant that starts its own move leaves its leader first.
    if (IsLinked()) Leave();
    if (g_syncHooks.stopMoves != nullptr) g_syncHooks.stopMoves(self_);
    // Only the advancing bit is cleared: kSyncNoMoves set before the start still holds and
    // suppresses the move request below.
    flags = uint8_t((flags & ~kSyncAdvancing) | kSyncStarted);
    kind = desc.kind;
    ResetTiming();
    variantCount = desc.variantCount;
    startAnimationId = desc.startAnimationId;
    collisionGroup = SyncMove_NextCollisionGroup();
    if (desc.fixedReference != 0)
        flags |= kSyncFixedReference;
    else
        flags &= uint8_t(~kSyncFixedReference);
    referenceFrame = desc.fixedReference != 0 ? desc.reference : Mat44_Identity();
    SetGroup(self_, collisionGroup);
    if ((flags & kSyncNoMoves) == 0 && desc.request != nullptr && g_syncHooks.playSyncMove != nullptr)
        g_syncHooks.playSyncMove(self_, desc.request);
}

// Overwrites the list with one entry, so AddParticipant first takes the creature out of any move
// it leads or follows.
void SyncMove::AddBackLink(uint64_t leader, uint8_t joinFlag, int16_t group) {
    count = 1;
    entries[0] = SyncParticipant{};
    entries[0].handle = leader;
    if (joinFlag != 0) flags |= kSyncJoinedWithFlag;
    collisionGroup = group;
}

// Does nothing unless the back link names this leader, so a record that leads, or has since joined
// another leader, keeps its state.
void SyncMove::UnlinkFrom(uint64_t leader) {
    if (IsStarted() || count == 0 || entries[0].handle != leader) return;
    count = 0;
    entries[0] = SyncParticipant{};
    collisionGroup = -1;
}

int32_t SyncMove::AddParticipant(const SyncJoinDesc& join) {
    if (join.handle == self_) return kSyncIsLeader;
    if (!IsStarted()) return kSyncNotStarted;
    const int32_t existing = Find(join.handle);
    // A repeated join drops the old entry first. The handle then goes to the end of the list with
    // fresh state, and a full list of 8 can still take it.
    if (existing >= 0) RemoveParticipant(existing);
    SyncMove* creature = RecordOf(join.handle);
    if (creature != nullptr) {
        // Out of whatever move it takes part in: its own, or another leader's.
        if (creature->IsStarted()) {
            creature->Break();
        } else if (creature->IsLinked()) {
            if (creature->GetLeader() == self_)
                creature->UnlinkFrom(self_);
            else
                creature->Break();
        }
    }
    if (!IsStarted()) return kSyncNotStarted; // the break reached this leader
    if (count >= kMaxParticipants) {
        tb::DebugPrintf("sync move: all %d participant entries in use; %llu does not join\n",
                        kMaxParticipants, static_cast<unsigned long long>(join.handle));
        return kSyncFull;
    }
    SyncParticipant& entry = entries[count++];
    entry = SyncParticipant{};
    entry.handle = join.handle;
    entry.role = join.role;
    if (creature != nullptr) {
        creature->AddBackLink(self_, join.joinFlag, collisionGroup);
        if ((flags & kSyncNoMoves) == 0) {
            // Its own move when it has one, else its role's in the leader's move.
            if (SyncMove_PlayNamedMove(join.handle, join.moveName, join.start))
                entry.frameStamp = SyncMove_FrameNumber();
            else
                SyncMove_PlayRoleMove(self_, join.handle, join.role);
        }
        // The participant takes the leader's kind before its timing is reset, but the speed is
        // asked for its own handle.
        creature->kind = kind;
        creature->ResetTiming();
        Send(self_, join.handle, kMessageSyncJoined);
        Send(join.handle, self_, kMessageSyncJoined);
    } else if ((flags & kSyncNoMoves) == 0) {
        entry.animationIndex = startAnimationId;
        (void)PlaySyncObjectAnim(entry, join.moveName, join.start, nullptr);
    }
    SetGroup(join.handle, collisionGroup);
    return kSyncAdded;
}

// An index out of range is ignored, including the -1 Find gives for an unknown handle. Later
// entries shift down to keep list order: removing index 0 of 3 moves 1 and 2 to 0 and 1 and clears
// slot 2.
void SyncMove::RemoveParticipant(int32_t index) {
    if (index < 0 || index >= count) return;
    const uint64_t handle = entries[index].handle;
    SetGroup(handle, -1);
    if (SyncMove* creature = RecordOf(handle)) {
        Detach(handle);
        creature->UnlinkFrom(self_);
    }
    for (int32_t i = index; i + 1 < count; ++i) entries[i] = entries[i + 1];
    entries[--count] = SyncParticipant{};
}

void SyncMove::RemoveObject(uint64_t handle) {
    RemoveParticipant(Find(handle));
}

void SyncMove::RemoveObjectOrBreak(uint64_t handle) {
    // Without this test an unknown handle would end the move whenever one participant is left.
    if (Find(handle) < 0) return;
    if (count == 1)
        Break();
    else
        RemoveObject(handle);
}

void SyncMove::Break() {
    if (!IsStarted()) {
        // A participant: its leader's whole move ends (leaders are followed until one leads).
        SyncMove* leader = IsLinked() ? RecordOf(entries[0].handle) : nullptr;
        // The hop limit ends the walk even if back links form a loop.
        for (int32_t hops = 0; leader != nullptr && !leader->IsStarted() && hops < kMaxParticipants; ++hops)
            leader = leader->IsLinked() ? RecordOf(leader->entries[0].handle) : nullptr;
        if (leader != nullptr && leader->IsStarted()) leader->Break();
        return;
    }
    if ((flags & kSyncBreaking) != 0) return;
    // The started bit stays set through the teardown, so a hook that calls Break again, here or
    // through a participant, stops at the breaking bit.
    flags |= kSyncBreaking;
    EndRequest(self_);
    Detach(self_);
    SetGroup(self_, -1);
    const bool leaderControlled = HasController(self_);
    while (count > 0) {
        const uint64_t handle = entries[0].handle; // in list order
        // Requests and messages go out while the back link still names this leader;
        // RemoveParticipant then clears it. Plain objects get neither.
        if (RecordOf(handle) != nullptr) {
            EndRequest(handle);
            if (leaderControlled) Send(handle, self_, kMessageSyncEnded);
            Send(self_, handle, kMessageSyncEnded);
        }
        RemoveParticipant(0);
    }
    // Clears the started and breaking bits together while the two kept settings survive: 0x53
    // becomes 0x10. Reset clears those as well.
    flags &= uint8_t(kSyncNoMoves | kSyncLeaderIsReference);
    collisionGroup = -1;
    kind = 0;
    forcedReference = nullptr;
}

void SyncMove::Leave() {
    if (IsStarted()) {
        Break();
        return;
    }
    SyncMove* leader = IsLinked() ? RecordOf(entries[0].handle) : nullptr;
    if (leader == nullptr) return;
    // The last participant takes the leader's move down with it. Otherwise only this entry goes,
    // with no end request and no ended message.
    if (leader->count == 1)
        leader->Break();
    else
        leader->RemoveParticipant(leader->Find(self_));
}

void SyncMove::Reset() {
    if (IsStarted() || IsLinked()) Break();
    flags &= uint8_t(~(kSyncNoMoves | kSyncLeaderIsReference));
}

void SyncMove::Tick() {
    if (!IsStarted()) return;
    // The bit is latched: it stays set until the next Start or Break, even if the hook later
    // answers false.
    if (g_syncHooks.moveAdvancing != nullptr && g_syncHooks.moveAdvancing(self_)) flags |= kSyncAdvancing;
    const bool synchronised = g_syncHooks.moveSynchronised != nullptr && g_syncHooks.moveSynchronised(self_);
    if (!synchronised || (g_syncHooks.breakAlways != nullptr && g_syncHooks.breakAlways(self_))) {
        Break();
        return;
    }
    const uint32_t moveFlags = SyncMove_LeaderMoveFlags(self_);
    if ((flags & kSyncLinkedDirty) != 0) {
        // Cleared before the update, so a mark made during it is kept for the next tick. With
        // kSyncMoveOwnTime the mark is used up without an update.
        flags &= uint8_t(~kSyncLinkedDirty);
        if ((moveFlags & kSyncMoveOwnTime) == 0) UpdateLinkedObjects();
    }
    constexpr uint32_t kNoAlignment = kSyncMoveKeepX | kSyncMoveKeepY | kSyncMoveKeepZ;
    // Alignment is skipped only when all three axes are kept (0x38); with 0x28, y is still free
    // and Update runs.
    if ((moveFlags & kNoAlignment) != kNoAlignment) Update(moveFlags);
}

void SyncMove::MarkLinkedObjectsDirty() {
    if (IsStarted()) flags |= kSyncLinkedDirty;
}

uint64_t SyncMove::GetLeader() const {
    return IsStarted() ? self_ : GetSyncPartner();
}

uint64_t SyncMove::GetSyncPartner() const {
    // Only the first entry is looked at: a leader whose first entry is a plain object gets 0 even
    // if creatures follow.
    return count > 0 && RecordOf(entries[0].handle) != nullptr ? entries[0].handle : 0;
}

bool SyncMove::HasParticipant(uint64_t handle) const {
    return Find(handle) >= 0;
}

} // namespace ms
