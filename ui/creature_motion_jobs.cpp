/*
 * Queues the motion jobs of the context's current slot and holds the routines they run. For each
 * entry, submission appends a job for each block present, then calls the listeners registered on
 * that entry. A job later unpacks the context and block from two 64-bit words, clears the result,
 * runs the context's callbacks and nulls the block's input pointers, so the block must be filled
 * again before it can do more work. The closure helpers serve calls packed with their arguments.
 */
#include "ui/creature_motion_jobs.h"

#include "core/system/debug_output.h"
#include "ui/ui_neighbours.h"

#include <cstring>

namespace {

using tb::Scheduler::JobGroup;
using tb::Scheduler::JobParams;

uint64_t EntryOf(tb::Scheduler::JobRoutine routine) {
    uint64_t entry;
    JobEntry_Make(&entry, routine, 0);
    return entry;
}

// The integer words carry no type, so this routine must be queued only with an A block. Context
// and block must stay alive until the job has run.
void RunJobA(JobParams* params, uint64_t first, uint64_t second) {
    (void)params;
    CreatureMotion_JobA(reinterpret_cast<CreatureMotionContext*>(first),
                        reinterpret_cast<CreatureMotionBlockA*>(second));
}

void RunJobB(JobParams* params, uint64_t first, uint64_t second) {
    (void)params;
    CreatureMotion_JobB(reinterpret_cast<CreatureMotionContext*>(first),
                        reinterpret_cast<CreatureMotionBlockB*>(second));
}

void AppendBlockJob(JobGroup* group, tb::Scheduler::JobRoutine routine, CreatureMotionContext* context,
                    void* block) {
    // A negative result means the job was refused. It is reported and dropped without a retry, and
    // submission goes on with the next one.
    if (group->AppendJob(EntryOf(routine), reinterpret_cast<uint64_t>(context),
                         reinterpret_cast<uint64_t>(block), nullptr) < 0)
        tb::DebugPrintf("CreatureMotion_SubmitJobs: the creature job group is full; a job is not added\n");
}

} // namespace

// The first job word becomes the routine's fourth argument, after the three stored in the closure;
// the second word is ignored.
void Job_ClosureTrampoline(JobParams* params, uint64_t first, uint64_t) {
    const auto* closure = static_cast<const JobClosure*>(params->data);
    closure->routine(closure->a, closure->b, closure->c, first);
}

// Returns false so that a caller can report and fail in one expression.
bool Job_ClosureRefused() {
    tb::DebugPrintf("Job_AddClosureCall: no frame memory for a closure; the job is not added\n");
    return false;
}

void CreatureMotion_SampleContacts(uint64_t, uint64_t, uint64_t, uint64_t) {
    UiSeam(eUiSeam::kCreatureMotion);
}

void CreatureMotion_SubmitJobs(CreatureMotionContext* context, void*) {
    if (context->slots == nullptr || context->currentSlot < 0 || context->currentSlot >= context->slotCount) {
        UiSeam(eUiSeam::kCreatureMotion);
        return;
    }
    JobGroup* group = context->creatureJobs;
    const CreatureMotionList& list = context->slots[context->currentSlot];
    for (int32_t i = 0; i < list.count; ++i) {
        CreatureMotionEntry& entry = list.entries[i];
        // Without a group no block job is queued, but the listeners below still run and receive
        // the null group.
        if (group != nullptr && entry.blockA != nullptr)
            AppendBlockJob(group, &RunJobA, context, entry.blockA);
        if (group != nullptr && entry.blockB != nullptr)
            AppendBlockJob(group, &RunJobB, context, entry.blockB);
        // Taken before any is called: a listener that adds itself again waits for the next submission.
        const CreatureMotionListenerSet taken = entry.listeners;
        entry.listeners.count = 0;
        // Bounds the loop to the array even if the stored count exceeds its capacity; a negative
        // count calls nothing.
        const int32_t count =
            taken.count < kCreatureMotionListenerCapacity ? taken.count : kCreatureMotionListenerCapacity;
        for (int32_t k = 0; k < count; ++k)
            if (taken.listeners[k] != nullptr) taken.listeners[k](group, context);
    }
}

// Returns the context when an input is missing and null once the block has been handled. The check
// precedes every change, so a partly filled block keeps its inputs and its earlier result.
void* CreatureMotion_JobA(CreatureMotionContext* context, CreatureMotionBlockA* block) {
    if (block->input[0] == nullptr || block->input[1] == nullptr || block->input[2] == nullptr)
        return context;
    std::memset(block->result, 0, sizeof block->result);
    if (context->pass != nullptr)
        context->pass(context, block->input, block->result);
    else
        UiSeam(eUiSeam::kCreatureMotion);
    // Marks the block as consumed: running it again without new inputs returns early and leaves
    // the result in place.
    block->input[0] = block->input[1] = block->input[2] = nullptr;
    return nullptr;
}

void CreatureMotion_JobB(CreatureMotionContext* context, CreatureMotionBlockB* block) {
    if (block->lead[0] == nullptr || block->lead[1] == nullptr) return;
    std::memset(block->result, 0, sizeof block->result);
    // Both callbacks are needed; with only one set, neither runs and the result stays zero.
    if (context->prepare != nullptr && context->evaluate != nullptr) {
        context->prepare(context, block);
        context->evaluate(context, block, block->result);
    } else {
        UiSeam(eUiSeam::kCreatureMotion);
    }
    // Cleared only after both callbacks, which receive the block and can still read these fields.
    block->lead[0] = block->lead[1] = nullptr;
    std::memset(block->headWords, 0, sizeof block->headWords);
}
