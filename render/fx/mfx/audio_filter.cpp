/*
 * Limits how soon the same object and key may trigger a sound again. Triggers are queued, and the
 * update moves them into the active list, counts their cooldowns down and removes the expired
 * ones. AudioFilter_ShouldPlay refuses a key that is still active and otherwise compares the
 * strength with a threshold. The update may run as a job on the same lists, so AudioFilter_Wait
 * must follow AudioFilter_Kick before triggers are handled.
 */
#include "render/fx/mfx/audio_filter.h"

#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "gameobjects/go_pool.h"

#include <algorithm>
#include <atomic>
#include <cassert>

namespace {

bool ResolvesWhole(uint64_t object) {
    return GameObjectId_ResolveWhole(object) != nullptr;
}

// Never null, since AudioFilter_SetResolver replaces null with the default; callers need no test.
bool (*g_resolves)(uint64_t) = &ResolvesWhole;

struct FilterJob {
    tb::Scheduler::JobGroup group;
    // The job does not clear this itself: a finished job still counts as in flight until
    // AudioFilter_Wait.
    std::atomic<bool> inFlight{false};
    float frameTime = 0.0f;
} g_filterJob;

// An override replaces the surface in the key: override 7 gives (7, 0xFFFF) whatever the surface,
// while surface 12 without one gives (0, 12). Triggers of one object with the same override
// therefore share a cooldown.
uint16_t KeyA(const AudioFilterTrigger& t) {
    return uint16_t(t.overrideId != 0 ? t.overrideId : 0);
}
uint16_t KeyB(const AudioFilterTrigger& t) {
    return uint16_t(t.overrideId != 0 ? int16_t(-1) : t.surfaceId);
}

// Triggers must not touch the lists while the job runs; a release build waits rather than race.
void SettleJob() {
    assert(!g_filterJob.inFlight.load(std::memory_order_acquire) && "the audio filter job is running");
    AudioFilter_Wait();
}

void RunFilterJob(tb::Scheduler::JobParams*, uint64_t, uint64_t) {
    AudioFilter_Update(g_filterJob.frameTime);
}

} // namespace

// The cooldown is not compared, so a key built with 0 finds its running entry.
bool AudioFilter_EntryMatches(const MfxFilterEntry& entry, const MfxFilterEntry& key) {
    return entry.source == key.source && entry.idA == key.idA && entry.idB == key.idB;
}

// Ids compare as signed, so 0xFFFF counts as -1 and sorts before 12. The sort and the search must
// both use this order.
bool AudioFilter_EntryLess(const MfxFilterEntry& a, const MfxFilterEntry& b) {
    if (a.source != b.source) return a.source < b.source;
    if (a.idA != b.idA) return int16_t(a.idA) < int16_t(b.idA);
    return int16_t(a.idB) < int16_t(b.idB);
}

// The range must already be sorted by AudioFilter_EntryLess. The match test is needed because
// lower_bound also stops at the next greater entry; an empty range gives -1.
int32_t AudioFilter_LowerBound(const MfxFilterEntry* first, const MfxFilterEntry* last,
                               const MfxFilterEntry& key) {
    const MfxFilterEntry* at = std::lower_bound(first, last, key, AudioFilter_EntryLess);
    return at != last && AudioFilter_EntryMatches(*at, key) ? int32_t(at - first) : -1;
}

void AudioFilter_LoadTable(const dc::tMFXGlobal* global, const WadDataView& view) {
    mfx_BuildAudioFilterTable(global, view);
}

// Order decides: with {0, 40, 12, ...} and no table entry for 40, surface 12 supplies the filter.
MfxAudioFilter AudioFilter_LookupPair(const int16_t ids[10]) {
    for (int i = 0; i < 10; ++i) {
        if (ids[i] == 0) continue;
        const int32_t at = mfx_AudioFilterIndex(ids[i]);
        if (at >= 0) return mfx_AudioFilterAt(at);
    }
    return mfx_AudioFilterAt(-1);
}

int32_t AudioFilter_FindIndex(int16_t surfaceId) {
    return mfx_AudioFilterIndex(surfaceId);
}

void AudioFilter_QueueTrigger(const AudioFilterTrigger& trigger) {
    SettleJob();
    if (trigger.object == 0 || !g_resolves(trigger.object)) return;
    MfxFilterRequests& pending = mfx_FilterRequests();
    // A full queue drops the trigger silently.
    if (pending.IsFull()) return;
    MfxFilterRequest entry{};
    entry.source = trigger.object;
    for (int i = 0; i < 10; ++i) entry.switches[i] = uint16_t(trigger.surfaces[i]);
    entry.idB = KeyB(trigger);
    entry.idA = KeyA(trigger);
    (void)pending.Push(entry);
}

// Records nothing: the cooldown starts once the trigger is queued and an update has taken it in. A
// strength equal to the threshold plays.
bool AudioFilter_ShouldPlay(const AudioFilterTrigger& trigger) {
    SettleJob();
    if (trigger.object == 0 || !g_resolves(trigger.object)) return false;
    const MfxActiveFilters& active = mfx_ActiveFilters();
    const MfxFilterEntry key{trigger.object, KeyA(trigger), KeyB(trigger), 0.0f};
    if (AudioFilter_LowerBound(active.Begin(), active.Begin() + active.Count(), key) >= 0) return false;
    return trigger.strength >= AudioFilter_LookupPair(trigger.surfaces).threshold;
}

void AudioFilter_Update(float frameTime) {
    MfxActiveFilters& active = mfx_ActiveFilters();
    MfxFilterRequests& pending = mfx_FilterRequests();
    for (int32_t i = 0; i < pending.Count() && !active.IsFull(); ++i) {
        const MfxFilterRequest& p = pending.At(i);
        const MfxFilterEntry entry{p.source, p.idA, p.idB, 0.0f};
        // A repeat of a held key ends the intake for the frame, later entries too.
        if (active.Find(entry) >= 0) break;
        int16_t ids[10];
        for (int k = 0; k < 10; ++k) ids[k] = int16_t(p.switches[k]);
        MfxFilterEntry taken = entry;
        taken.cooldown = AudioFilter_LookupPair(ids).cooldown;
        (void)active.Push(taken);
    }
    // New entries are counted down in the same pass. A cooldown of 0.1 with frames of 0.04 leaves
    // 0.06, then 0.02, and is removed in the third update.
    for (int32_t i = 0; i < active.Count();) {
        active.At(i).cooldown -= frameTime;
        if (active.At(i).cooldown > 0.0f) {
            ++i;
            continue;
        }
        active.RemoveAt(i); // the moved entry is examined at i
    }
    // Pushes and removals disturb the order that the binary search in AudioFilter_ShouldPlay
    // depends on.
    std::sort(active.Begin(), active.Begin() + active.Count(), AudioFilter_EntryLess);
    // Also drops requests the loop did not reach, because the active list was full or a repeat
    // stopped it.
    pending.Clear();
}

void AudioFilter_Kick(float frameTime) {
    if (g_filterJob.inFlight.load(std::memory_order_acquire)) return;
    if (mfx_ActiveFilters().IsEmpty() && mfx_FilterRequests().IsEmpty()) return;
    // The frame time and the flag are both written before the group is kicked, as the job reads
    // the first and triggers test the second.
    g_filterJob.frameTime = frameTime;
    // Without workers or frame memory for the job's record the update runs here.
    if (!Scheduler_IsRunning() || JobGroup_FrameMemory() == nullptr) {
        AudioFilter_Update(frameTime);
        return;
    }
    g_filterJob.group.Init(JobGroup_FrameMemory(), 0, 0, 1, false, "mfxAudioFiltering");
    g_filterJob.group.batchSize = 1;
    g_filterJob.inFlight.store(true, std::memory_order_release);
    uint64_t entry;
    JobEntry_Make(&entry, &RunFilterJob, 0);
    g_filterJob.group.AddJobs(&entry, 0, 0, 1);
    g_filterJob.group.Kick();
}

void AudioFilter_Wait() {
    if (!g_filterJob.inFlight.load(std::memory_order_acquire)) return;
    g_filterJob.group.Wait(true);
    g_filterJob.inFlight.store(false, std::memory_order_release);
}

bool AudioFilter_InFlight() {
    return g_filterJob.inFlight.load(std::memory_order_acquire);
}

void AudioFilter_SetResolver(bool (*resolves)(uint64_t object)) {
    g_resolves = resolves != nullptr ? resolves : &ResolvesWhole;
}
