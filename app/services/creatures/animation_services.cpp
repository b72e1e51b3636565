/*
 * Connects the animation server to the game, the renderer and package streaming, and gives the
 * frame its entry points into it. CreateServer must run first: it makes the server and installs
 * the hooks through which animation and rendering reach each other. The other calls fetch the
 * current server each time and do nothing, or give a harmless default, when there is none.
 * Packages are identified to the server by their heap. Streaming runs from
 * LevelStreaming_RequestAnimGroups, which queues groups, through StreamBusy, which advances the
 * queue, to the package release hook; g_streamSeen keeps the report's counts consistent between
 * the last two.
 */
#include "app/services/creatures/animation_services.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_context.h"
#include "anim/anm_group_streamer.h"
#include "anim/anm_seams.h"
#include "anim/anm_server.h"
#include "anim/anm_skeleton.h"
#include "anim/rig/anm_rig_graph.h"
#include "app/boot/run_report.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/streaming/wad_stream_tables.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_client.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/pickups/reticle.h"
#include "render/dx11/dx_upload_queue.h"
#include "render/ren/views/ren_frame_blocks.h"
#include "render/streaming/ren_model_draw.h"
#include "resources/name_registry.h"
#include "resources/seams.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// Only stored and handed back by this file: neither AddEvaluationJobs nor EvaluateInline looks at
// it, so the choice between them lies with their caller.
constinit bool g_animationJobs = true;

// Skinning buffers travel through the animation code as untyped pointers. The free and upload
// entries cast back to DxBufferRecord, so they may only be given what the create entry returned.
constexpr anmSkinningOps kSkinning = {
    [](void* data, uint32_t bytes, uint32_t stride) -> void* {
        return DxBufferRecord_Create(bytes, stride, data, false);
    },
    [](void* record) { DxBufferRecord_Free(static_cast<DxBufferRecord*>(record)); },
    [](void* record) { (void)DxUploadQueue_Push(static_cast<DxBufferRecord*>(record)); },
};

// What the report told last, of which server.
struct StreamSeen {
    // The counters below belong to this server. StreamBusy compares the pointer to notice a new
    // server and starts over from zero.
    const anmServer* server = nullptr;
    // Totals already reported, not amounts per frame; the difference from the streamer's own
    // totals is what is still to be told.
    uint32_t loaded = 0, failed = 0, released = 0;
} g_streamSeen;

// The heap stands for the package in the server's and streamer's calls. A null package gives a
// null heap, which is passed on as it is.
HeapZone* PackageHeap(wadContext* package) {
    return package != nullptr ? package->scope.heap : nullptr;
}

// A model draw's read of its owner's rig material drivers.
bool ModelMaterialDrivers(const goGameObject* owner, renMaterialDrivers* out) {
    const anmClient* client = anmClient_OfObject(owner);
    const anmRigGraph* graph = client != nullptr ? client->rigGraph : nullptr;
    // A false answer leaves the output unwritten, so the caller may use it only after true.
    if (graph == nullptr || graph->materialDriverCount <= 0) return false;
    // The graph is borrowed from the client, not copied, so the drivers are usable only while that
    // graph lives. It is stored untyped and the apply function casts it back to the same type.
    out->rig = graph;
    out->apply = [](const void* rig, uint64_t key, float* block, uint32_t blockFloats) {
        anmRigGraph_ApplyMaterialDrivers(static_cast<const anmRigGraph*>(rig), key, block, blockFloats);
    };
    return true;
}

// What a render model's frame block copies of its animated owner's skeleton.
bool TakeVariantRow(anmSkeleton* s, uint64_t* visible, int32_t count) {
    // With no variant pending the row is left alone and the answer is false, which tells the
    // caller that nothing was written.
    if ((s->flags & kAnmSkeletonVariantPending) == 0 || s->visibility == nullptr) return false;
    // Applied before the loop, so the visibility bytes are read after the variant has taken
    // effect.
    s->ApplyPendingVariant();
    // One bit per joint in 64-bit words: joint 70 goes to word 1 (70 >> 6), bit 6 (70 & 63). Bits
    // are only set, so one that was already set in the row stays set. The loop stops at the
    // smaller of the caller's count and the skeleton's joints.
    for (int32_t j = 0; j < count && j < int32_t{s->jointCount}; ++j)
        if ((s->visibility[j] & kAnmJointVariantVisible) != 0) visible[j >> 6] |= uint64_t{1} << (j & 63);
    return true;
}
void CopyJointFlags(const anmSkeleton* s, uint8_t* out, int32_t count) {
    // The count is tested before the conversion to size_t, where a negative value would become
    // huge and the minimum would pick the full joint count. Output bytes past the skeleton's
    // joints are left as they were.
    if (s->visibility != nullptr && count > 0)
        std::memcpy(out, s->visibility, std::min<size_t>(count, s->jointCount));
}
const Mat44* InverseBinds(const anmSkeleton* s, Mat44* root) {
    // The root matrix is written even when the answer below is null.
    s->GetRootOffsetMatrix(root);
    const anmSkeletonData* d = s->description;
    // The array is handed out only when it holds exactly one matrix per joint. With 60 matrices
    // for 64 joints the result is null, so a caller indexing by joint cannot run past the end.
    return d != nullptr && d->InverseBindCount() == s->jointCount ? d->InverseBinds() : nullptr;
}

} // namespace

svrServerBase* AnimationServices_CreateServer() {
    anmServer* server = anmServer_Create();
    anmSeamHooks hooks{};
    hooks.photoModeActive = &FlowNeighbour_PhotoModeActive;
    // The view cull's stand-in for a model: the owner's collision centre.
    hooks.collisionCenter = [](goGameObject* owner, Vec4* out) {
        return CollisionClient_ObjectCenter(owner, out);
    };
    // A mood list's items name moods of the global table's list by their bit number (1-based).
    hooks.moodBit = [](uint64_t hash) -> uint8_t {
        const dc::tMoodType* mood = WadTables_FindGlobalMood(hash);
        // Only 1 to 32 are passed on. An unknown hash, an index of 0 or an index of 33 all give 0,
        // which means no bit.
        return mood != nullptr && mood->MoodIndex >= 1 && mood->MoodIndex <= 32 ? uint8_t(mood->MoodIndex)
                                                                                : 0;
    };
    // The player's client runs in its own job; the reticle's cast job starts while the clients' jobs run.
    hooks.playerObject = []() -> goGameObject* {
        goPlayer* player = goPlayer_Current();
        // Null while there is no player or the player has no creature yet, so no client is singled
        // out then.
        return player != nullptr && player->creature != nullptr ? player->creature->gameObject : nullptr;
    };
    hooks.startReticleCast = [](goGameObject*) { return Reticle_Get().StartCast(); };
    anmSeams_Install(&hooks);
    anmSkeleton_SetSkinningOps(&kSkinning);
    renModel_SetMaterialDriverLookup(&ModelMaterialDrivers);
    renFrameBlockHooks blocks{};
    blocks.takeVisibilityRow = &TakeVariantRow;
    blocks.jointFlags = &CopyJointFlags;
    blocks.inverseBinds = &InverseBinds;
    renFrameBlocks_SetHooks(&blocks);
    // Runs when a package's animation references are to be dropped. The streamer's release total
    // is read before and after the call, and the difference is what this package let go: 5 before
    // and 7 after reports 2.
    Wad_SetAnimationReferenceHook(+[](wadContext* package, const void* heap) {
        anmServer* s = anmServer_Get();
        const uint32_t before = s != nullptr ? s->Streamer().ReleasedCount() : 0;
        // Called whether or not a server was found above; only the counting depends on it.
        anmServer_ReleasePackage(package, heap);
        const uint32_t released = s != nullptr ? s->Streamer().ReleasedCount() - before : 0;
        if (released != 0) {
            RunReport_Line("animation: %u streamed group%s released with '%s'", released,
                           released == 1 ? "" : "s", package != nullptr ? package->name : "?");
            // Counted as already told, otherwise the next StreamBusy would report the same groups
            // a second time without the package's name.
            g_streamSeen.released += released;
        }
    });
    return server;
}

void AnimationServices_ApplyQueuedPoses() {
    if (anmServer* server = anmServer_Get()) server->ApplyQueuedPoses();
}

void AnimationServices_TickQueuedClients() {
    if (anmServer* server = anmServer_Get()) server->TickQueuedClients();
}

void AnimationServices_EvaluateInline() {
    // The inline counterpart of AddEvaluationJobs: each client resolves its model joints on the
    // calling thread before this returns.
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
            // Built from zero and stored whole, so a mark from the previous frame does not linger
            // once the client is culled or its object goes inactive.
            uint8_t marks = 0;
            if ((c->flags & kAnmClientCulled) == 0) marks |= kAnmSkeletonMarkVisible;
            if (c->gameObject != nullptr && c->gameObject->IsActive()) marks |= kAnmSkeletonMarkAwake;
            s->frameMarks = marks;
        },
        nullptr, true);
}

bool AnimationServices_DropPackageItems(wadContext* package, bool keepStream) {
    anmServer* server = anmServer_Get();
    // Without a server there is nothing to drop, and that counts as done: the answer is true, so a
    // teardown waiting on it can go on.
    return server == nullptr || server->DropPackageClients(PackageHeap(package), keepStream);
}

void AnimationServices_DestroyPackageClients(wadContext* package) {
    if (anmServer* server = anmServer_Get()) (void)server->DestroyPackageClients(PackageHeap(package));
}

void AnimationServices_ReportLine(uint32_t frame) {
    anmServer* server = anmServer_Get();
    // Frame 0 also passes this test, as do all multiples of the interval.
    if (server == nullptr || frame % kRunReportFramesPerLine != 0) return;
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
            // The first client with this joint is kept for the line. The walk still goes on to the
            // end because the client count needs all of them.
            if (s->footed == nullptr && foot >= 0) {
                s->footed = c;
                s->foot = foot;
            }
        },
        &seen, true);
    if (seen.clients == 0) return;
    // Clients without such a joint still get a line with their count, but no position.
    if (seen.footed == nullptr) {
        RunReport_Line("frame %u: animation: %u animated client%s", frame, seen.clients,
                       seen.clients == 1 ? "" : "s");
        return;
    }
    Mat44 foot;
    // The position is the translation in the last row of the joint's world matrix, hence r[3] in
    // the line below.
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

namespace {

// The group request names, bounded by their fields.
uint64_t RecordNameHash(const uint8_t* record, uint32_t at) {
    // The field may be filled to its last byte without a terminator. The extra zeroed byte ends
    // the string in that case.
    char name[kAnmNameLength + 1] = {};
    std::memcpy(name, record + at, kAnmNameLength);
    // An empty field gives 0 instead of the hash of an empty string.
    return name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

bool RecordIsAllChars(const uint8_t* record) {
    char name[kAnmNameLength + 1] = {};
    std::memcpy(name, record + kAnmGroupRequestSetName, kAnmNameLength);
    return strcasecmp(name, "ALLCHARS") == 0;
}

} // namespace

bool AnimationServices_StreamBusy() {
    anmServer* server = anmServer_Get();
    if (server == nullptr) return false;
    // Stepped before the counters are read, so whatever this step finishes is reported in the same
    // call.
    const bool busy = server->ServiceStream();
    const anmGroupStreamer& s = server->Streamer();
    // A new server counts from zero. Subtracting the old server's larger totals from its small
    // ones would wrap around, as the counters are unsigned.
    if (g_streamSeen.server != server) g_streamSeen = {server, 0, 0, 0};
    if (s.LoadedCount() != g_streamSeen.loaded)
        RunReport_Line("animation: %u streamed group%s linked", s.LoadedCount() - g_streamSeen.loaded,
                       s.LoadedCount() - g_streamSeen.loaded == 1 ? "" : "s");
    if (s.FailedCount() != g_streamSeen.failed)
        RunReport_Line("animation: %u streamed group load%s failed", s.FailedCount() - g_streamSeen.failed,
                       s.FailedCount() - g_streamSeen.failed == 1 ? "" : "s");
    if (s.ReleasedCount() != g_streamSeen.released)
        RunReport_Line("animation: %u streamed group%s released", s.ReleasedCount() - g_streamSeen.released,
                       s.ReleasedCount() - g_streamSeen.released == 1 ? "" : "s");
    // Remembered after reporting so each change is told once: a loaded total going from 3 to 5
    // prints 2 now and nothing next time.
    g_streamSeen = {server, s.LoadedCount(), s.FailedCount(), s.ReleasedCount()};
    return busy;
}

void AnimationServices_CancelStreamOwner(wadContext* package) {
    if (anmServer* server = anmServer_Get()) (void)server->Streamer().OnOwnerRemoved(PackageHeap(package));
}

int32_t LevelStreaming_RequestAnimGroups(wadContext* requester, wadContext* owner) {
    anmServer* server = anmServer_Get();
    // A package does not request groups for itself; its own name would otherwise be matched
    // against its own sets.
    if (server == nullptr || requester == nullptr || owner == nullptr || requester == owner) return 0;
    const uint64_t key = wadNameKey(owner->name);
    svrClientParm* parms[256];
    const int32_t listed = owner->AnimationParms(parms, 256);
    // The listed count can exceed the array, so it is cut to the array's size before it bounds the
    // loop: 300 listed means the first 256 are considered.
    const int32_t parmCount = listed < 256 ? listed : 256;
    const int32_t setCount = requester->objectCounts[0] < kWadObjectArrayCapacity ? requester->objectCounts[0]
                                                                                  : kWadObjectArrayCapacity;
    int32_t requested = 0;
    // Taken before the first request, so the report below covers only what this call added.
    const uint32_t queuedBefore = server->Streamer().QueuedCount();
    for (int32_t i = 0; i < setCount; ++i) {
        auto* set = static_cast<anmAnimSet*>(requester->objectArrays[0][i]);
        if (set == nullptr) continue;
        for (uint32_t g = 0; g < set->groupCount; ++g) {
            const anmAnimGroup* group = set->Group(g);
            if ((group->streamFlags & kAnmGroupStreamable) == 0) continue;
            // A group named after the owner is wanted without any record. Otherwise the owner's
            // records are searched until the first one that matches, as the loop ends once wanted
            // is set.
            bool wanted = group->nameHash == key;
            for (int32_t p = 0; p < parmCount && !wanted; ++p) {
                const auto* record = reinterpret_cast<const uint8_t*>(parms[p]);
                // The group name is compared first, so the set's name is only looked up for
                // records that concern this group.
                if (RecordNameHash(record, kAnmGroupRequestGroupName) != group->nameHash) continue;
                if (RecordIsAllChars(record)) {
                    wanted = true;
                    continue;
                }
                // The listed set by its registered name in the requesting package.
                const uint64_t setName = RecordNameHash(record, kAnmGroupRequestSetName);
                void* named = requester->registry != nullptr ? requester->registry->Find(setName) : nullptr;
                // The registry holds an address 16 bytes before the set, so the two match after
                // that offset: an entry at 0x1000 names the set at 0x1010. A name that is not
                // registered matches nothing.
                wanted = named != nullptr &&
                         reinterpret_cast<uint8_t*>(named) + 16 == reinterpret_cast<uint8_t*>(set);
            }
            // Only requests the streamer accepts are counted in the result.
            if (wanted && server->Streamer().RequestGroup(set, g, requester, owner)) ++requested;
        }
    }
    // The report uses the growth of the streamer's queued total, while the caller gets the number
    // of accepted requests; the two are counted separately.
    const uint32_t queued = server->Streamer().QueuedCount() - queuedBefore;
    if (queued != 0)
        RunReport_Line("animation: %u streamed group%s of '%s' requested for '%s'", queued,
                       queued == 1 ? "" : "s", requester->name, owner->name);
    return requested;
}
