// The camera server (server 7) and its contexts. Every package, level or object with camera
// records gets a camera::Context: its camera clients (list 0) and camera targets (list 1) in
// chunks of 61, built in two block pools the package keeps (448-byte clients, 544-byte targets),
// which a later context of the same package reuses. Once a frame the server's Update runs the map
// camera, the target-visibility job group, the target record of the frame, the contexts by the
// pause rule, the camera blender (or, paused, its latch), the UI behaviour blend, the UI camera
// and the aim-assist reset, in that order. Main thread (the visibility rays are jobs).
//
//   svrServerBase* server = camera::Server_Create();     // the engine's server creation
//   server->Update(nullptr);                              // the frame's ScriptsCameraBeams stage
#pragma once

#include "core/math/vec4.h"
#include "engine/physics/collision_query.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_target.h"

#include <cstdint>

struct MemPool;
class goSoldier;

namespace tb::Scheduler {
class JobGroup;
}

namespace camera {

class Blender;

/// The client blocks: 448 bytes, or the client's own size where it is larger (480 here).
constexpr uint32_t kClientBlockSize = sizeof(Client) <= 448 ? 448 : uint32_t(sizeof(Client) + 15) / 16 * 16;
/// The target blocks: 544 bytes, or the target's own size where it is larger.
constexpr uint32_t kTargetBlockSize = sizeof(Target) <= 544 ? 544 : uint32_t(sizeof(Target) + 15) / 16 * 16;
constexpr uint32_t kContextPoolGrowth = 4;
constexpr int32_t kContextPoolKind = kServerId; // the package's allocation list of the camera
constexpr uint32_t kTargetEntryBlockSize = 176;
constexpr uint32_t kTargetEntriesPerChunk = 372;
constexpr uint32_t kStateBlockSize = 1056;
constexpr uint32_t kVisibilityRequestCapacity = 64;

/// What every context and target gets at the start of the frame.
struct TargetFrameInfo {
    goSoldier* Player = nullptr;
    goSoldier* PlayerMoveTarget = nullptr;
    goSoldier* Companion = nullptr;
    bool HasAimRay = false;
    Vec4 AimOrigin = Vec4_Zero();
    Vec4 AimDirection = Vec4_Zero();
};
/// Null fields and no aim ray, then the player's part from the host.
void BuildTargetFrameInfo(TargetFrameInfo* out);

/// One visibility ray of the frame: the target's 64-bit history and the ray's answer, the sample
/// point and the object the ray ignores (settled when queued: the job reads nothing else).
struct VisibilityRequest {
    uint64_t* history;
    uint8_t blocked;
    Vec4 point = Vec4_Set(0, 0, 0, 1);
    goGameObject* ignored = nullptr;
};
/// The frame's visibility job group and its requests (the targets add them while their contexts
/// update).
struct VisibilityTask {
    tb::Scheduler::JobGroup* group = nullptr;
    VisibilityRequest requests[kVisibilityRequestCapacity] = {};
    uint32_t count = 0;
    uint32_t waits = 0;      // groups waited for, for the run report and tests
    uint32_t casts = 0;      // rays cast, for the run report and tests
    bool pushesJobs = false; // false without frame memory: the rays are cast as they are queued
    collision::QueryFilter filter{};
    Vec4 origin = Vec4_Set(0, 0, 0, 1);
};
VisibilityTask& Visibility();
/// At most 64 a frame, while the group is open: a sample point on the sphere of the target's
/// `VisibilityRadius` (else its radius) from two program-wide random draws, and one ray job.
void QueueVisibilityRequest(Target* target);
/// The ray of request `index` from the task's origin: 100 or more away counts as unblocked.
void CastVisibilityRay(uint32_t index);
/// Clears the requests and opens the group "CameraTargetVisibilityTask" in the main thread's
/// frame memory (a group of the module's own when no frame memory is up); the ray filter ignores
/// the player and the object it is parented to, the origin is the blender's camera position.
void StartTargetVisibilityTask();
/// Kicks the group (also when empty) and waits for it, running queued jobs one at a time with a
/// pause between tries; then each request shifts its history left and sets the low bit when its
/// ray was not blocked. The group and the count are cleared.
void FinishTargetVisibilityTask();

class Context : public svrContext<svrArrayListContainer<2>> {
public:
    /// The lists take their chunks from the current package; the two pools are the package's.
    Context(const svrMultiClientParm* parm, MemPool* clients, MemPool* targets);

    /// List 0, then list 1, in chunk order: cameras with animated lens channels take them;
    /// targets update, and one that answers false is queued for deactivation.
    void UpdateClients(void* frameInfo) override;
    /// List 1 alone, as `UpdateClients` walks it.
    void UpdateTargets(const TargetFrameInfo& info, const TargetCameraInputs& inputs);
    /// Every active target that is no longer eligible is deactivated at once (not queued), with
    /// no frame step for the others; answers how many went.
    uint32_t DeactivateIneligibleTargets();
    /// A parm for a `tCamera` record (or one derived from it) that holds the whole type; any
    /// other record gives none. A dynamic camera is validated first (DynamicCamera_Validate).
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    /// Cameras: yes. Targets: not while off; otherwise every state of the blender is offered
    /// the target (tweened in while the blender runs).
    bool CanActivateClient(svrClientList* client) override;
    /// Always yes; a target's entries in every state let go of it first.
    bool CanDeactivateClient(svrClientList* client) override;
    /// Kind 0: a camera client in the client pool (with the script record of a module parm);
    /// kind 1: a camera target in the target pool; other kinds none. Null when the pool is
    /// exhausted.
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    /// Destroys the client in place and gives its block back.
    void DestroyClient(svrClientList* client) override;

    MemPool* ClientPool;
    MemPool* TargetPool;
};

class Server final : public svrMultiContext {
public:
    /// Server 7; the target-entry pool (176-byte blocks, 372 a borrowed 64 KB chunk) in the
    /// current heap; "SCR_CameraAvoid" registered unless the registry holds it.
    Server();
    ~Server() override;

    /// The frame's ten steps.
    void Update(void* updateArg) override;
    /// A camera::Context with the current package's two pools (made there the first time).
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;

    MemPool* targetEntryPool = nullptr;
    uint32_t targetEntrySize = kTargetEntryBlockSize;
    uint32_t stateBlockSize = kStateBlockSize;
    uint32_t updates = 0; // frames updated, for the run report
    /// 2 asks the camera for a hard follow (the player's idle calming); the player's entity
    /// going or hiding turns a set word to 1.
    int32_t resetWord = 0;
};

/// Every state of the blender may take a target that comes on (tweened in while the blender
/// runs); nothing without a blender.
void OfferTargetToStates(Blender* blender, Target* target);

/// The one server (null before it is made).
Server* Server_Get();
/// The server's reset word: 0 without the server; the write does nothing then.
int32_t Server_ResetWord();
void Server_WriteResetWord(int32_t value);
svrServerBase* Server_Create();
/// Updates the targets of every context outside the frame update (the blender asks for fresh
/// ones).
void UpdateAllTargets();
/// The blender's call before its states read targets: UpdateAllTargets unless the targets were
/// updated since the previous call (the server's frame update does it before it runs the
/// blender, so a frame's targets are never updated twice). Answers whether it walked.
bool UpdateTargetsForBlender();
/// After a checkpoint load: the targets of every active context tested again, those no longer
/// eligible deactivated at once; answers how many went (0 without the server).
uint32_t RetestAllTargets();
/// Every active camera target of every active context, in context order and within a context
/// in list order (nothing without the server).
void ForEachActiveTarget(void (*visit)(Target* target, void* arg), void* arg);
/// The live camera targets over the active contexts (for the run report).
uint32_t LiveTargetCount();
/// A package goes: its directory rows, and the blender's requests of it.
void CameraSystem_DropPackage(wadContext* package);

} // namespace camera
