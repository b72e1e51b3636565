// The texture streamer's frame graph: the material server's active contexts (one V job each)
// collect their definitions' requests, eight M jobs merge them into wanted mips, eight D jobs
// decay what was not asked for, and U updates.
#include "core/system/assert.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/streaming/material_mip_requests.h"
#include "render/streaming/texture_streamer.h"

#include <cstring>

namespace {

using tb::Scheduler::JobGroup;
using tb::Scheduler::JobParams;

// Builds one frame's job graph for the texture streamer, starts it and waits for it.
// BuildFrameJobs takes a snapshot of the renderer's requests and the material contexts, then sets
// up five groups and hands the first and last to the caller. Two arrivals, one from the K job and
// one from KickFrameJobs, together start V; completion callbacks carry control on through M and D
// to U, which runs the update. The order per frame is build, kick, wait, and the wait must finish
// before the next build. The values below index groups_, the names and the capacities alike.
enum { kGroupK, kGroupV, kGroupM, kGroupD, kGroupU };
constexpr uint16_t kStreamerJobTag = 40;

renTextureStreamer* Streamer(uint64_t first) {
    return reinterpret_cast<renTextureStreamer*>(static_cast<uintptr_t>(first));
}
void KickedJob(JobParams*, uint64_t first, uint64_t) {
    Streamer(first)->OnViewJobsKicked();
}
void CollectJob(JobParams* params, uint64_t first, uint64_t) {
    // The V group is appended with frameContexts_ as data and a pointer-sized stride, so data is
    // the address of one array entry and needs one dereference.
    auto* context = *static_cast<renMaterialServerContext* const*>(params->data);
    MaterialMipRequestCollector collector(Streamer(first));
    context->ForEachClient(
        [&](svrClientList* client) {
            // The cast to renMaterial on the next line holds only for this record kind.
            if (client->Kind() != kRenRecordMaterial) return;
            const renMaterialClientParm* definition = static_cast<renMaterial*>(client)->Definition();
            collector.Add(const_cast<renMaterialClientParm*>(definition));
        },
        false);
    collector.End();
}
void MergeJob(JobParams* params, uint64_t first, uint64_t) {
    MaterialMipRequests_Flush(Streamer(first), params->index);
}
void DecayJob(JobParams* params, uint64_t first, uint64_t) {
    Streamer(first)->DecayWanted(params->index);
}
void UpdateJob(JobParams*, uint64_t first, uint64_t second) {
    // The second argument carries the address of frameRequests_; the word count is read from the
    // streamer when the job runs.
    renTextureStreamer* s = Streamer(first);
    s->Update(reinterpret_cast<const uint64_t*>(static_cast<uintptr_t>(second)), s->FrameRequestCount());
}

} // namespace

bool renTextureStreamer::BuildFrameJobs(JobGroup** first, JobGroup** last, BumpRange* frame) {
    *first = *last = nullptr;
    if (frame == nullptr) frame = JobGroup_FrameMemory();
    // Failing here leaves the request list untouched, so those requests are still there for a
    // later build.
    if (frame == nullptr) return false;
    TB_ASSERT(!groupsBuilt_, "the texture streamer's frame graph was built twice without a wait");
    // The requests as they stand now; the renderer's list starts the next frame empty.
    renStreamRequestList& list = renStreamRequests();
    frameRequestCount_ = list.Count();
    // Copied before the reset below, which would otherwise drop this frame's requests before U
    // could read them.
    std::memcpy(frameRequests_, list.Words(), sizeof(uint64_t) * static_cast<size_t>(frameRequestCount_));
    list.Reset();

    static const char* const kNames[5] = {"TexStream K", "TexStream V", "TexStream M", "TexStream D",
                                          "TexStream U"};
    // The packages' material contexts as they stand; they change only after the frame's wait.
    renMaterialServer* materials = renMaterialServer_Get();
    // Contexts past kTexFrameMaxContexts get no V job this frame, and without a material server
    // the count stays 0.
    frameContextCount_ = 0;
    if (materials != nullptr)
        for (int32_t i = 0; i < materials->activeContexts.count && frameContextCount_ < kTexFrameMaxContexts;
             ++i)
            frameContexts_[frameContextCount_++] =
                static_cast<renMaterialServerContext*>(materials->activeContexts.entries[i]);
    MaterialMipRequests_Clear();
    const uint32_t capacity[5] = {1, static_cast<uint32_t>(frameContextCount_), kMipRequestChunks,
                                  kTexStreamDecaySlices, 1};
    for (int32_t g = 0; g < 5; ++g) {
        groups_[g].Init(frame, kStreamerJobTag, capacity[g], 1, false, kNames[g]);
        groups_[g].batchSize = 1;
    }
    const auto self = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
    uint64_t entry;
    JobEntry_Make(&entry, &KickedJob, 0);
    groups_[kGroupK].AppendJobs(&entry, self, 0, 1, nullptr, 0);
    if (frameContextCount_ > 0) {
        JobEntry_Make(&entry, &CollectJob, 0);
        groups_[kGroupV].AppendJobs(&entry, self, 0, static_cast<uint32_t>(frameContextCount_),
                                    frameContexts_, sizeof(void*));
    }
    JobEntry_Make(&entry, &MergeJob, 0);
    groups_[kGroupM].AppendJobs(&entry, self, 0, kMipRequestChunks, nullptr, 0);
    JobEntry_Make(&entry, &DecayJob, 0);
    groups_[kGroupD].AppendJobs(&entry, self, 0, kTexStreamDecaySlices, nullptr, 0);
    JobEntry_Make(&entry, &UpdateJob, 0);
    groups_[kGroupU].AppendJobs(
        &entry, self, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(frameRequests_)), 1, nullptr, 0);
    // V, then M, then D, then U.
    for (int32_t g = kGroupV; g < kGroupU; ++g)
        JobGroup_SetCompletion(&groups_[g], &KickGroupIfNotKicked, &groups_[g + 1]);
    // Zeroed before K is handed out, since an arrival counted earlier would be wiped and V would
    // wait for a second one.
    kicks_.store(0, std::memory_order_relaxed);
    groupsBuilt_ = true;
    *first = &groups_[kGroupK];
    *last = &groups_[kGroupU];
    return true;
}

void renTextureStreamer::ArriveKick() {
    // fetch_add returns the old value, so exactly one caller sees 2, whichever comes second: the
    // first gets 0 + 1, the second 1 + 1 and kicks V. A third gets 3 and does nothing.
    if (kicks_.fetch_add(1, std::memory_order_acq_rel) + 1 == 2) groups_[kGroupV].Kick();
}

void renTextureStreamer::OnViewJobsKicked() {
    ArriveKick();
}

void renTextureStreamer::KickFrameJobs() {
    if (groupsBuilt_) ArriveKick();
}

void renTextureStreamer::WaitFrameJobs(JobGroup* a, JobGroup* b) {
    if (a != nullptr) a->Wait(true);
    if (b != nullptr) b->Wait(true);
    if (!groupsBuilt_) return;
    // A graph missing a kick would wait for ever.
    if (groups_[kGroupK].kicked.load(std::memory_order_acquire) == 0) groups_[kGroupK].Kick();
    // K has to finish first, so that its arrival is in the count. A count below 2 after that means
    // KickFrameJobs has not arrived, and the wait supplies that arrival itself.
    groups_[kGroupK].Wait(true);
    if (kicks_.load(std::memory_order_acquire) < 2) KickFrameJobs();
    for (JobGroup& g : groups_) g.Wait(true);
    groupsBuilt_ = false;
}
