/*
 * Reads streamed animation groups one at a time and links each loaded record into its group's
 * variant chain. RequestGroup takes a buffer from the owner's heap and fills a queue slot;
 * StartNextRequest moves one slot into current_, which it overwrites, so it needs an idle
 * streamer. Update then polls the file, and Finish hands the result to the completion, which
 * checks and links the record and asks for its dependencies. A buffer passes from queue slot to
 * current_ to chain, and the release methods free it from the place that holds it.
 */
#include "anim/anm_group_streamer.h"

#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "filesystem/resource_path.h"
#include "resources/wad_context.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kReadHint = 0x20000;
constexpr int32_t kStreamQueue = 1;
// The group record, its child offsets and usually its first entry.
constexpr uint32_t kPrefetchBytes = 256;
// Chains are short; the bound keeps a damaged one finite.
constexpr int32_t kChainSteps = 1024;

HeapZone* HeapOf(wadContext* context) {
    return context != nullptr ? context->scope.heap : nullptr;
}

// A record stores its owner as this number; it is only compared, never turned back into a pointer.
uint64_t OwnerKey(const HeapZone* owner) {
    return reinterpret_cast<uintptr_t>(owner);
}

/// The owner's variant in g's chain, or null; `chainEnd` gets the stored record.
anmAnimGroup* FindVariant(anmAnimSet* set, uint32_t g, const HeapZone* owner, anmAnimGroup** chainEnd) {
    // chainEnd is written only when the walk reaches the stored record. A found variant, a zero
    // next or the step bound leaves it untouched, so callers preset it to null.
    anmAnimGroup* record = set->MutableGroup(g);
    for (int32_t steps = 0; steps < kChainSteps; ++steps) {
        // A group that is not streamed is its own chain.
        if ((record->streamFlags & (kAnmGroupChainEnd | kAnmGroupStreamable)) != kAnmGroupStreamable) {
            if (chainEnd != nullptr) *chainEnd = record;
            return nullptr;
        }
        if (record->owner == OwnerKey(owner)) return record;
        if (record->next == 0) return nullptr;
        record = reinterpret_cast<anmAnimGroup*>(record->next);
    }
    return nullptr;
}

void FreeBuffer(void* buffer) {
    // A buffer of a heap that went already went with it.
    if (buffer != nullptr && Mem_FindHeap(buffer) != nullptr) Mem_Free(buffer);
}

bool ListHas(wadContext* context, const anmAnimSet* set) {
    const int32_t n = context->objectCounts[1];
    for (int32_t i = 0; i < n && i < kWadObjectArrayCapacity; ++i)
        if (context->objectArrays[1][i] == set) return true;
    return false;
}

} // namespace

anmGroupStreamer::anmGroupStreamer(sysFileBase* file) : file_(file) {
    if (file_ == nullptr) {
        // ownFile_ is set only here, so the destructor closes a file passed in but does not delete
        // it.
        ownFile_ = new sysFile;
        file_ = ownFile_;
    }
}

anmGroupStreamer::~anmGroupStreamer() {
    if (file_->IsOpen()) {
        (void)file_->CancelReads(true, false);
        file_->Close();
    }
    delete ownFile_;
}

bool anmGroupStreamer::RequestGroup(anmAnimSet* set, uint32_t g, wadContext* requester, wadContext* owning) {
    HeapZone* owner = HeapOf(owning);
    if (set == nullptr || g >= set->groupCount || requester == nullptr || owner == nullptr) return false;
    anmAnimGroup* stored = nullptr;
    if (FindVariant(set, g, owner, &stored) != nullptr) return true;
    if (stored == nullptr || (stored->streamFlags & kAnmGroupStreamable) == 0) return false;
    // A request in the closing state is not active, so its group can be queued again while the old
    // read is still being cancelled.
    if (Active() && Matches(current_, owner, set, stored->fileOffset)) return true;
    // One pass finds a queued twin and the first free slot; it ends once every queued request
    // has been looked at and a free slot is known.
    int32_t slot = kAnmStreamQueueSlots;
    uint32_t seen = 0;
    // With requests in slots 0 and 3, slot 1 becomes the free slot and the loop ends after slot 3,
    // when seen reaches 2.
    for (int32_t i = 0; i < kAnmStreamQueueSlots && (seen < queued_ || slot == kAnmStreamQueueSlots); ++i) {
        const anmLoadRequest& r = queue_[i];
        if (r.requester == nullptr) {
            if (slot == kAnmStreamQueueSlots) slot = i;
            continue;
        }
        ++seen;
        if (Matches(r, owner, set, stored->fileOffset)) return true;
    }
    // A full queue is known before the buffer is taken, so nothing is left behind.
    if (slot == kAnmStreamQueueSlots) {
        tb::DebugPrintf("anmGroupStreamer: the queue is full; group '%.55s' is not requested\n",
                        stored->name);
        return false;
    }
    if (stored->fileSize < sizeof(anmAnimGroup)) {
        tb::DebugPrintf("anmGroupStreamer: group '%.55s' has %u streamed bytes, too few for a record\n",
                        stored->name, stored->fileSize);
        return false;
    }
    // The flag is lowered for this one allocation; inUse holds the bit or 0, so a heap that did
    // not have it set does not gain it.
    const uint32_t inUse = owner->flags & kZF_InUse;
    owner->flags &= ~kZF_InUse;
    void* buffer = Mem_HeapAlloc(owner, stored->fileSize, kAnmStreamBufferAlignment);
    owner->flags |= inUse;
    if (buffer == nullptr) {
        tb::DebugPrintf("anmGroupStreamer: no %u bytes in '%.63s' for group '%.55s'\n", stored->fileSize,
                        owner->name, stored->name);
        return false;
    }
    const uint32_t stamp = kAnmStreamBufferStamp;
    std::memcpy(buffer, &stamp, sizeof stamp);
    anmLoadRequest& r = queue_[slot];
    r = {requester, owning, owner, buffer, set, stored->fileSize, stored->fileOffset, g, 0, {}};
    // The copy stops one byte short and the last byte is set to zero, so the name is terminated
    // even when the stored one fills its field.
    std::memcpy(r.name, stored->name, kAnmNameLength - 1);
    r.name[kAnmNameLength - 1] = '\0';
    ++queued_;
    return true;
}

// The buffer is not freed here: the caller has either freed it or copied the request into
// current_. Calling this on a free slot would make queued_ wrong.
void anmGroupStreamer::FreeSlot(int32_t i) {
    queue_[i].requester = nullptr;
    queue_[i].set = nullptr;
    --queued_;
}

void anmGroupStreamer::CancelRequest(const HeapZone* owner, uint32_t fileOffset, const anmAnimSet* set) {
    // The abort may only begin here and end in a later Update, when the completion frees the
    // buffer.
    if (Active() && Matches(current_, owner, set, fileOffset)) (void)Abort(true);
    for (int32_t i = 0; i < kAnmStreamQueueSlots; ++i) {
        if (queue_[i].requester == nullptr || !Matches(queue_[i], owner, set, fileOffset)) continue;
        FreeBuffer(queue_[i].buffer);
        FreeSlot(i);
        // One match is enough, because RequestGroup never queues the same owner, set and offset
        // twice.
        return;
    }
}

void anmGroupStreamer::StartNextRequest() {
    if (queued_ == 0) return;
    int32_t pick = -1;
    // Staying with the open file saves a close and an open. With that file's request in slot 4 and
    // others in 1 and 6, slot 4 is served first, then 6, then 1.
    for (int32_t i = 0; i < kAnmStreamQueueSlots && pick < 0; ++i)
        if (queue_[i].requester != nullptr && queue_[i].requester == openFile_) pick = i;
    for (int32_t i = kAnmStreamQueueSlots - 1; i >= 0 && pick < 0; --i)
        if (queue_[i].requester != nullptr) pick = i;
    if (pick < 0) return;
    current_ = queue_[pick];
    FreeSlot(pick);
    // The completion is fixed when the request starts; a later SetCompletion affects only the
    // requests after it.
    completion_ = defaultCompletion_ != nullptr ? defaultCompletion_ : &OnGroupLoaded;
    if (current_.requester == openFile_ && openFile_ != nullptr) {
        if (!StartRead()) (void)Abort(true);
        return;
    }
    if (file_->IsOpen()) {
        // True means reads are still being cancelled. The old file stays open until Update sees
        // false, and only then is the new one opened.
        if (file_->CancelReads(false, true)) {
            state_ = kAnmStreamSwitching;
            ticks_ = 0;
            return;
        }
        CloseFile();
    }
    OpenFile(current_.requester);
}

void anmGroupStreamer::OpenFile(wadContext* context) {
    // Set before the open has succeeded; if it fails, Abort resets it so that the next request
    // does not try to read from this file.
    openFile_ = context;
    (void)file_->Open(context->name, 0, kWRK_Wad, kStreamQueue);
    ticks_ = 0;
    state_ = kAnmStreamOpening;
}

bool anmGroupStreamer::StartRead() {
    // Reading first, so that a failed start aborts like any other failure.
    state_ = kAnmStreamReading;
    ticks_ = 0;
    if (!file_->IsOpen()) return false;
    // Read may deliver bytes at once. If it returns the whole size, the next Update finishes the
    // request without polling.
    bytesDone_ = file_->Read(current_.buffer, current_.fileOffset, current_.size, current_.size, kReadHint);
    return true;
}

void anmGroupStreamer::CloseFile() {
    file_->Close();
    openFile_ = nullptr;
}

void anmGroupStreamer::Finish(bool success) {
    if (!success) ++failed_;
    // completion_ is cleared before the call, so one request is reported at most once. The
    // callback gets a pointer to current_, which callers therefore clear only afterwards.
    const anmStreamCompletion completion = completion_;
    completion_ = nullptr;
    if (completion != nullptr) (void)completion(this, &current_, success);
}

// True means the request has ended here. False means either that nothing was active or that reads
// are still being cancelled, in which case Update's closing state reports the failure later.
bool anmGroupStreamer::Abort(bool closeFile) {
    if (!Active()) return false;
    if (closeFile) {
        if (file_->IsOpen()) {
            if (file_->CancelReads(false, true)) {
                state_ = kAnmStreamClosing;
                ticks_ = 0;
                return false;
            }
            CloseFile();
        } else {
            openFile_ = nullptr; // a failed open leaves nothing to read from
        }
    }
    Finish(false);
    ClearCurrent();
    state_ = kAnmStreamIdle;
    ticks_ = 0;
    return true;
}

bool anmGroupStreamer::Update() {
    if (state_ == kAnmStreamIdle) return true;
    // Each state change sets this back to 0, so it counts the updates spent in the current state.
    ++ticks_;
    switch (state_) {
    case kAnmStreamOpening:
        if (file_->PollOpen()) {
            // A finished open may still have failed, which IsReady tells. A good one starts the
            // read in the same update.
            if (!file_->IsReady() || !StartRead()) (void)Abort(true);
        }
        break;
    case kAnmStreamSwitching:
        if (!file_->CancelReads(false, true)) {
            CloseFile();
            OpenFile(current_.requester);
        }
        break;
    case kAnmStreamReading: {
        uint64_t n = 0;
        // A poll that is not done adds its bytes to bytesDone_; the final one leaves them in n.
        // For 4096 bytes, 1024 done and a last n of 3072 add up to success, while a last n of 3000
        // is a short read and aborts.
        if (bytesDone_ != current_.size && !file_->PollRead(-1, &n)) {
            bytesDone_ += n;
            break;
        }
        if (n + bytesDone_ == current_.size) {
            // The worker's processor wrote the record: its first lines are asked for now, to be
            // ours by the time the heap look-ups before the check and the link are done.
            const auto* bytes = static_cast<const uint8_t*>(current_.buffer);
            for (uint32_t at = 0; bytes != nullptr && at < kPrefetchBytes && at < current_.size; at += 64)
                __builtin_prefetch(bytes + at, 1, 3);
            Finish(true);
            // A completion can itself drop the request or start another one; only a state it left
            // alone is cleared here.
            if (state_ == kAnmStreamReading) {
                ClearCurrent();
                ticks_ = 0;
                state_ = kAnmStreamIdle;
            }
        } else {
            tb::DebugPrintf("anmGroupStreamer: group '%s' read %llu of %u bytes\n", current_.name,
                            static_cast<unsigned long long>(n + bytesDone_), current_.size);
            (void)Abort(true);
        }
        break;
    }
    case kAnmStreamClosing:
        // This is the second half of an Abort that had to wait: the buffer may be freed only once
        // no read can write to it.
        if (!file_->CancelReads(false, true)) {
            CloseFile();
            Finish(false);
            ClearCurrent();
            ticks_ = 0;
            state_ = kAnmStreamIdle;
        }
        break;
    default:
        state_ = kAnmStreamIdle;
        break;
    }
    return state_ == kAnmStreamIdle;
}

bool anmGroupStreamer::OnOwnerRemoved(const HeapZone* owner) {
    // Any state but idle counts here, closing included, since that request's buffer also lies in
    // the heap that is going. This must run while the heap still exists.
    if (state_ != kAnmStreamIdle && current_.owner == owner) DropCurrent();
    for (int32_t i = 0; i < kAnmStreamQueueSlots; ++i) {
        if (queue_[i].requester == nullptr || queue_[i].owner != owner) continue;
        FreeBuffer(queue_[i].buffer);
        FreeSlot(i);
    }
    return true;
}

void anmGroupStreamer::DropCurrent() {
    // The memory goes next: no read may still land in it, so the cancel is waited for.
    if (file_->IsOpen()) {
        (void)file_->CancelReads(true, true);
        CloseFile();
    }
    // Without a completion nobody else frees the buffer, so the next line does it.
    completion_ = nullptr;
    FreeBuffer(current_.buffer);
    ++failed_;
    ClearCurrent();
    state_ = kAnmStreamIdle;
    ticks_ = 0;
}

// Frees the owner's loaded variant together with its loaded dependencies, or, when there is no
// variant yet, cancels the request that would bring it.
void anmGroupStreamer::ReleaseGroup(anmAnimSet* set, uint32_t g, const HeapZone* owner) {
    if (set == nullptr || g >= set->groupCount) return;
    anmAnimGroup* stored = nullptr;
    anmAnimGroup* variant = FindVariant(set, g, owner, &stored);
    if (variant != nullptr) {
        if ((variant->streamFlags & (kAnmGroupStreamable | kAnmGroupResident)) != 3) return;
        // Unlinked first: a dependency cycle between loaded records then ends here.
        set->UnlinkVariant(variant);
        // The unlinked record's children are still read in this loop, so its buffer is freed only
        // after it. A negative dependencyGroup is skipped.
        for (int32_t i = 0; i < variant->childCount; ++i) {
            const int32_t d = variant->Child(i)->dependencyGroup;
            if (d >= 0 && uint32_t(d) < set->groupCount &&
                (set->Group(uint32_t(d))->streamFlags & kAnmGroupResident) != 0)
                ReleaseGroup(set, uint32_t(d), owner);
        }
        FreeBuffer(variant);
        ++released_;
        return;
    }
    if (stored != nullptr && (stored->streamFlags & kAnmGroupStreamable) != 0)
        CancelRequest(owner, stored->fileOffset, set);
}

void anmGroupStreamer::ReleaseOwnerGroups(anmAnimSet* set, const HeapZone* owner) {
    if (set == nullptr) return;
    // A group already released as a dependency comes up again here; it no longer has a variant, so
    // only a pending request could be cancelled.
    for (uint32_t g = 0; g < set->groupCount; ++g) ReleaseGroup(set, g, owner);
}

void anmGroupStreamer::ReleaseSet(anmAnimSet* set) {
    if (set == nullptr) return;
    // The read and the queue go before the chains, so no completion can link a new record into a
    // set that is being taken apart.
    if (state_ != kAnmStreamIdle && current_.set == set) DropCurrent();
    for (int32_t i = 0; i < kAnmStreamQueueSlots; ++i) {
        if (queue_[i].requester == nullptr || queue_[i].set != set) continue;
        FreeBuffer(queue_[i].buffer);
        FreeSlot(i);
    }
    for (uint32_t g = 0; g < set->groupCount; ++g) {
        for (int32_t steps = 0; steps < kChainSteps; ++steps) {
            // The head is fetched anew each time, because unlinking moves the next record up. Two
            // variants before the stored record take two passes, and the third stops at the stored
            // one.
            anmAnimGroup* head = set->MutableGroup(g);
            if ((head->streamFlags & (kAnmGroupChainEnd | kAnmGroupStreamable)) != kAnmGroupStreamable) break;
            set->UnlinkVariant(head);
            FreeBuffer(head);
            ++released_;
        }
    }
}

void anmGroupStreamer::ClearQueue() {
    for (anmLoadRequest& r : queue_) {
        r.requester = nullptr;
        r.set = nullptr;
    }
    queued_ = 0;
}

void anmGroupStreamer::ClearCurrent() {
    current_ = {};
}

bool anmGroupStreamer::OnGroupLoaded(anmGroupStreamer* streamer, anmLoadRequest* request, bool success) {
    if (!success) {
        FreeBuffer(request->buffer);
        // The request outlives this call, so the freed pointer is cleared from it.
        request->buffer = nullptr;
        return false;
    }
    anmAnimSet* set = request->set;
    if (Mem_FindHeap(set) == nullptr || Mem_FindHeap(request->buffer) == nullptr) return false;
    auto fail = [&](const char* why) {
        tb::DebugPrintf("anmGroupStreamer: the loaded group '%s' is refused: %s\n", request->name, why);
        // Finish was told the read succeeded and counted nothing, so a refused record is counted
        // here.
        ++streamer->failed_;
        FreeBuffer(request->buffer);
        request->buffer = nullptr;
        return false;
    };
    const char* why = nullptr;
    // The record comes from a file, so it is checked before its fields are used or changed.
    if (!anmAnimSet_CheckVariant(set, request->buffer, request->size, request->group, &why)) return fail(why);
    wadContext* owning = request->owningContext;
    // The set is listed before the record is linked: when the list is full, the buffer can still
    // be freed without leaving a dangling entry in the chain.
    if (!ListHas(owning, set)) {
        if (owning->objectCounts[1] >= kWadObjectArrayCapacity)
            return fail("its owner's list of sets with loaded variants is full");
        owning->objectArrays[1][owning->objectCounts[1]++] = set;
    }
    auto* v = static_cast<anmAnimGroup*>(request->buffer);
    // FindVariant matches on this key and stops at a chain end bit, so both fields are set before
    // the record is linked.
    v->owner = OwnerKey(request->owner);
    // Flags come from the file: a loaded record is resident and never a chain end.
    v->streamFlags = (v->streamFlags & ~kAnmGroupChainEnd) | kAnmGroupStreamable | kAnmGroupResident;
    anmAnimGroup* head = set->MutableGroup(request->group);
    // The new record goes in front of the old head. Linking a record that is already the head
    // would make it point to itself.
    if (head != v) {
        v->next = reinterpret_cast<uintptr_t>(head);
        // The slot holds the distance from the set, not an address: a set at 0x5000 and a record
        // at 0x9000 give 0x4000.
        set->groupSlots[request->group] = reinterpret_cast<uintptr_t>(v) - reinterpret_cast<uintptr_t>(set);
    }
    const anmLoadRequest done = *request;
    // Dependencies use the same requester, so StartNextRequest prefers them while its file is
    // open. A refused request is ignored and this group still counts as loaded; each dependency
    // asks for its own when it arrives.
    for (int32_t i = 0; i < v->childCount; ++i) {
        const int32_t d = v->Child(i)->dependencyGroup;
        if (d < 0 || uint32_t(d) >= set->groupCount) continue;
        if (set->GetLoadNeed(uint32_t(d), OwnerKey(done.owner), nullptr) == 0) continue;
        (void)streamer->RequestGroup(set, uint32_t(d), done.requester, done.owningContext);
    }
    ++streamer->loaded_;
    return true;
}

void anmGroupStreamer_ForgetSet(wadContext* package, const anmAnimSet* set) {
    if (package == nullptr || set == nullptr) return;
    for (int32_t a = 0; a < 2; ++a) {
        const int32_t n = package->objectCounts[a] < kWadObjectArrayCapacity ? package->objectCounts[a]
                                                                             : kWadObjectArrayCapacity;
        int32_t kept = 0;
        // Entries move down in place and keep their order: A, S, B without S becomes A, B, null
        // with a count of 2.
        for (int32_t i = 0; i < n; ++i)
            if (package->objectArrays[a][i] != set)
                package->objectArrays[a][kept++] = package->objectArrays[a][i];
        for (int32_t i = kept; i < n; ++i) package->objectArrays[a][i] = nullptr;
        package->objectCounts[a] = kept;
    }
}

bool anmGroupStreamer_RegisterSet(wadContext* package, anmAnimSet* set) {
    if (package == nullptr || set == nullptr) return false;
    bool streamed = false;
    for (uint32_t g = 0; g < set->groupCount && !streamed; ++g)
        streamed = (set->Group(g)->streamFlags & kAnmGroupStreamable) != 0;
    // A set without streamed groups needs no entry, so this counts as success.
    if (!streamed) return true;
    const int32_t n = package->objectCounts[0];
    // Looking for the set comes before the check for a full list, so one already listed succeeds
    // even then.
    for (int32_t i = 0; i < n && i < kWadObjectArrayCapacity; ++i)
        if (package->objectArrays[0][i] == set) return true;
    if (n >= kWadObjectArrayCapacity) {
        tb::DebugPrintf("anmGroupStreamer: '%s' lists %d sets with streamed groups already\n", package->name,
                        n);
        return false;
    }
    package->objectArrays[0][package->objectCounts[0]++] = set;
    return true;
}
