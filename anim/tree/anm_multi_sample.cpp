/*
 * Fills one flat array of typed elements and keeps a consumer told which array that is.
 * ReserveOutput claims a block in a shared buffer and BindOutput points values at it; players are
 * handed the address of the values field, not its contents, so a rebind needs no change to them.
 * Attach can put another array or another animator's block in its place. Advance leaves the work
 * to the base class until a consumer is attached, then steps the children once per stepped pose
 * request, samples any time-offset requests, and puts the player times back.
 */
#include "anim/tree/anm_multi_sample.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/tree/anm_matrix_array.h"
#include "anim/tree/anm_player.h"
#include "platform/time/frame_clock.h"

#include <cstring>

namespace {

// The walk stops only at player nodes, which makes the cast valid. It reads the current node's
// links after f returns, so f must leave that node linked.
template <class F> void ForEachSampledPlayer(anmNode* node, F f) {
    anmNodeTreeIter it;
    for (anmNodeTreeIter_Init(&it, node); !anmNodeTreeIter_IsDone(&it); anmNodeTreeIter_Next(&it))
        f(static_cast<anmPlayer*>(anmNodeTreeIter_Current(&it)));
}

/// The client's matrix array (kind 0), or null.
anmDataAnimator* PoseAnimatorOf(anmClient* client) {
    if (client == nullptr) return nullptr;
    anmDataAnimator* found = nullptr;
    anmForEachChild(&client->root, [&](anmNode* child) {
        if (found == nullptr && child->IsDataAnimator() &&
            static_cast<anmDataAnimator*>(child)->animatorKind == 0)
            found = static_cast<anmDataAnimator*>(child);
    });
    return found;
}

} // namespace

anmMultiSample::anmMultiSample(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                               const anmAnimatorDescriptor& descriptor, uint32_t elementBytes)
    : anmDataAnimator(animations, owner, slot, descriptor), elementSize(elementBytes) {}

anmMultiSample::~anmMultiSample() {
    // The players hold the addresses of values and elementCount, so they have to go while those
    // fields still exist.
    StopAll(false);
}

bool anmMultiSample::Update() {
    return PoseAnimatorOf(client) != nullptr;
}

anmNode* anmMultiSample::Play(const anmAnimGroup* group, const anmAnimEntry* entry, bool mode, bool option,
                              float, uint16_t curve) {
    flags |= kAnmNodeValuesRestarted;
    return anmDataAnimator::Play(group, entry, mode, option, 0.0f, curve);
}

void anmMultiSample::ClearOutput() {
    if (consumer != nullptr) consumer->ResetValues(values);
}

uint64_t anmMultiSample::ReserveOutput(uint64_t offset) {
    if (valueBytes == 0) return offset;
    // Rounds up to a multiple of 8: offset 13 becomes 16, and with 12 value bytes the returned
    // offset is 28.
    outputOffset = (offset + 7) & ~uint64_t(7);
    return outputOffset + valueBytes;
}

void anmMultiSample::BindOutput(void* buffer) {
    // Offset zero counts as no reserved block, so an array set through Attach stays in place.
    if (outputOffset == 0 || buffer == nullptr) return;
    values = static_cast<uint8_t*>(buffer) + outputOffset;
    if (consumer != nullptr) consumer->BindValues(values);
}

void anmMultiSample::InitOutput(void* buffer) {
    if (valueBytes == 0 || consumer == nullptr || buffer == nullptr) return;
    consumer->ResetValues(static_cast<uint8_t*>(buffer) + outputOffset);
}

void anmMultiSample::Attach(void* array, anmMultiSampleConsumer* user, const void* sourceBytes,
                            uint64_t bytes, anmMultiSample* other) {
    if (array != nullptr) {
        values = array;
    } else if (other != nullptr) {
        // The offset is shared too, so a later BindOutput on the same buffer lands both animators
        // on one block.
        outputOffset = other->outputOffset;
        values = other->values;
    } else if (sourceBytes != nullptr && values != nullptr && bytes != 0) {
        // Copies before byteCount is updated and does not consult it; the current array must have
        // room for all of bytes.
        std::memmove(values, sourceBytes, bytes);
    }
    consumer = user;
    if (consumer != nullptr) consumer->BindValues(values);
    byteCount = bytes;
    source = sourceBytes;
    // A partial element is dropped: 18 bytes of 4-byte elements count as 4.
    elementCount = uint32_t(bytes / elementSize);
}

bool anmMultiSample::AdvanceChildren(float dt) {
    bool changed = false;
    anmForEachChild(this, [&](anmNode* child) {
        // Tested before the advance, so a child that finishes during this step stays until the
        // next pass. Removal alone does not report a change.
        if (child->HasFlags(kAnmNodeFinished)) {
            RemoveChild(child);
            ReleaseChild(child);
            return;
        }
        // The call stands left of || so that each remaining child advances even once changed is
        // true.
        changed = child->Advance(dt, 0) || changed;
    });
    return changed;
}

bool anmMultiSample::Advance(float dt, uint32_t advanceFlags) {
    if (consumer == nullptr) return anmDataAnimator::Advance(dt, advanceFlags);

    // With a consumer the values follow the client's pose requests, step by step.
    const bool forced =
        GlobalTimeScale == 0.0f || (client != nullptr && (client->flags & kAnmClientForceEvaluate) != 0);
    // Stays true once set, so after the first changed step the later steps in this call evaluate
    // as well.
    bool changed = forced;
    auto* pose = static_cast<anmMatrixArray*>(PoseAnimatorOf(client));
    anmPoseRequest single{nullptr, nullptr, 0, 0.0f};
    anmPoseRequest* requests =
        pose != nullptr && pose->poseRequests != nullptr ? pose->poseRequests : &single;
    // dt is passed by address and may come back different; the returned rate must be written back
    // to the client after the steps.
    const float savedClientRate = anmPoseRequests_DivideStep(requests, client, &dt);
    lastFrameStep = dt;
    // Must come before the loop, which copies the current values into each newly bound buffer and
    // so carries the reset along.
    if (HasFlags(kAnmNodeValuesRestarted)) {
        consumer->ResetValues(values);
        flags &= ~kAnmNodeValuesRestarted;
    }
    anmPoseRequest* lastStep = requests;
    anmPoseRequest* r = requests;
    for (; r != nullptr && r->step >= 0; r = r->next) {
        lastStep = r;
        void* before = values;
        if (r->output != nullptr) BindOutput(r->output);
        // Carries the last values into the new buffer, so a step that changes nothing and skips
        // Evaluate still leaves it filled.
        if (values != before && before != nullptr && values != nullptr && byteCount != 0)
            std::memmove(values, before, byteCount);
        Update();
        PropagateRate();
        changed = AdvanceChildren(dt) || changed;
        if (changed) Evaluate(advanceFlags);
    }
    SyncPreviousTime();
    if (client != nullptr) client->rate = savedClientRate;
    if (r != nullptr) {
        // The remaining requests sample at an offset without advancing the animation, so each
        // player's time is saved first.
        ForEachSampledPlayer(this, [](anmPlayer* p) { p->savedTime = p->time; });
        // Stays fixed during the loop: each newly bound offset buffer starts from the last stepped
        // values.
        void* last = values;
        for (; r != nullptr; r = r->next) {
            if (r->output != nullptr) BindOutput(r->output);
            if (values != last && last != nullptr && values != nullptr && byteCount != 0)
                std::memmove(values, last, byteCount);
            const float offset = r->timeOffset;
            ForEachSampledPlayer(this, [offset](anmPlayer* p) {
                const float timeBefore = p->time;
                p->SetTimeWithOffset(offset);
                p->Sample(timeBefore, p->time);
            });
            Evaluate(advanceFlags);
        }
        ForEachSampledPlayer(this, [](anmPlayer* p) { p->time = p->savedTime; });
        // Returns to the last stepped buffer, so the next frame carries on from those values and
        // not from an offset sample.
        if (lastStep->output != nullptr) BindOutput(lastStep->output);
    }
    return changed;
}

anmMultiSample* anmMultiSample_Create(void* block, anmAnimSet* animations, anmClient* owner, uint16_t slot,
                                      const anmAnimatorDescriptor& d) {
    // Constructs in the caller's block, which must be large and aligned enough for the chosen
    // type. Another kind leaves the block untouched.
    switch (d.kind) {
    case 2:
        return new (block) anmMultiSampleS8(animations, owner, slot, d);
    case 3:
        return new (block) anmMultiSampleS16(animations, owner, slot, d);
    case 4:
        return new (block) anmMultiSampleS32(animations, owner, slot, d);
    case 5:
        return new (block) anmMultiSampleS64(animations, owner, slot, d);
    case 7:
        return new (block) anmMultiSampleF32(animations, owner, slot, d);
    default:
        return nullptr;
    }
}
