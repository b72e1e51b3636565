/*
 * Connects the application's frame steps and package handling to the animation server.
 * AnimationServices_CreateServer makes the server and installs its photo-mode and skinning hooks;
 * the other server functions look the server up on each call and do nothing without one.
 * Evaluation can run inline or as jobs, and a periodic report line shows whether animation is
 * running.
 */
#include "app/animation_services.h"

#include "anim/anm_client.h"
#include "anim/anm_seams.h"
#include "anim/anm_server.h"
#include "anim/anm_skeleton.h"
#include "app/game_flow_neighbours.h"
#include "app/run_report.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "render/dx11/dx_upload_queue.h"
#include "resources/wad_context.h"

namespace {

// Only stored and returned here. The inline and job evaluation functions don't consult it, so
// choosing between them is up to the caller.
constinit bool g_animationJobs = true;

// Has static storage because its address is handed to the skeleton code, which can then call
// through it later.
constexpr anmSkinningOps kSkinning = {
    [](void* data, uint32_t bytes, uint32_t stride) -> void* {
        // The order changes here: the hook receives data, bytes, stride, while the buffer call
        // takes bytes, stride, data.
        return DxBufferRecord_Create(bytes, stride, data, false);
    },
    [](void* record) { DxBufferRecord_Free(static_cast<DxBufferRecord*>(record)); },
    [](void* record) { (void)DxUploadQueue_Push(static_cast<DxBufferRecord*>(record)); },
};

HeapZone* PackageHeap(wadContext* package) {
    return package != nullptr ? package->scope.heap : nullptr;
}

} // namespace

svrServerBase* AnimationServices_CreateServer() {
    anmServer* server = anmServer_Create();
    // Zero-initialised, so the hooks not set below are null.
    anmSeamHooks hooks{};
    hooks.photoModeActive = &FlowNeighbour_PhotoModeActive;
    anmSeams_Install(&hooks);
    anmSkeleton_SetSkinningOps(&kSkinning);
    return server;
}

void AnimationServices_ApplyQueuedPoses() {
    if (anmServer* server = anmServer_Get()) server->ApplyQueuedPoses();
}

void AnimationServices_TickQueuedClients() {
    if (anmServer* server = anmServer_Get()) server->TickQueuedClients();
}

void AnimationServices_EvaluateInline() {
    if (anmServer* server = anmServer_Get())
        server->ForEachClient([](anmClient* c, void*) { c->ResolveModelJoints(); }, nullptr, false);
}

void AnimationServices_AddEvaluationJobs(tb::Scheduler::JobGroup* group) {
    if (anmServer* server = anmServer_Get()) (void)server->AddEvaluationJobs(group);
}

void AnimationServices_MarkSkeletons() {
    anmServer* server = anmServer_Get();
    if (server == nullptr) return;
    server->ForEachClient(
        [](anmClient* c, void*) {
            anmSkeleton* s = c->Skeleton();
            if (s == nullptr) return;
            // Built from zero on each call, so last frame's marks don't linger. The two bits are
            // independent: a culled client with an active object gets the awake mark alone.
            uint8_t marks = 0;
            if ((c->flags & kAnmClientCulled) == 0) marks |= kAnmSkeletonMarkVisible;
            if (c->gameObject != nullptr && c->gameObject->IsActive()) marks |= kAnmSkeletonMarkAwake;
            s->frameMarks = marks;
        },
        nullptr, true);
}

bool AnimationServices_DropPackageItems(wadContext* package, bool keepStream) {
    anmServer* server = anmServer_Get();
    // With no server there is nothing to drop, so the answer is true and the server call is
    // skipped.
    return server == nullptr || server->DropPackageClients(PackageHeap(package), keepStream);
}

void AnimationServices_DestroyPackageClients(wadContext* package) {
    if (anmServer* server = anmServer_Get()) (void)server->DestroyPackageClients(PackageHeap(package));
}

void AnimationServices_ReportLine(uint32_t frame) {
    anmServer* server = anmServer_Get();
    if (server == nullptr || frame % kRunReportFramesPerLine != 0) return;
    // Carries results out of the callback, which can't capture and gets this through its user
    // pointer. A foot of -1 means no joint found.
    struct Seen {
        uint32_t clients = 0;
        anmClient* footed = nullptr;
        int32_t foot = -1;
    } seen;
    server->ForEachClient(
        [](anmClient* c, void* user) {
            auto* s = static_cast<Seen*>(user);
            ++s->clients;
            anmSkeleton* skeleton = c->Skeleton();
            const int32_t foot = skeleton != nullptr ? anmSkeleton_FindJoint(skeleton, "LeftFoot") : -1;
            // The first client with the joint is kept; later ones still add to the count.
            if (s->footed == nullptr && foot >= 0) {
                s->footed = c;
                s->foot = foot;
            }
        },
        &seen, true);
    if (seen.clients == 0) return;
    if (seen.footed == nullptr) {
        RunReport_Line("frame %u: animation: %u animated client%s", frame, seen.clients,
                       seen.clients == 1 ? "" : "s");
        return;
    }
    Mat44 foot;
    // The skeleton was non-null when this client was kept, since a missing one gives foot -1. The
    // position is then read from row 3 of the matrix.
    seen.footed->Skeleton()->GetJointWorldMatrix(&foot, seen.foot);
    RunReport_Line(
        "frame %u: animation: %u animated client%s; \"%s\" plays \"%s\", its left foot at (%.3f, %.3f, %.3f)",
        frame, seen.clients, seen.clients == 1 ? "" : "s", seen.footed->gameObject->GetName(),
        seen.footed->GetCurrentAnimName(), double(Vec4_GetX(foot.r[3])), double(Vec4_GetY(foot.r[3])),
        double(Vec4_GetZ(foot.r[3])));
}

void AnimationServices_SetJobs(bool on) {
    g_animationJobs = on;
}

bool AnimationServices_Jobs() {
    return g_animationJobs;
}
