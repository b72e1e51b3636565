// The animation client: the animation component of one game object, a client of the animation
// server (id 2) made by its context from the object's animation-set record. It owns the blend
// tree (a root whose children are the set's data animators), the pose buffers the animators
// write into, the frame's events, and the rules that write the evaluated pose into the object's
// skeleton. The play interface, PrepareTick, Tick and ApplyPose run on the game thread;
// RunTickJob on a worker for parallel and own-job clients, touching only this client.
//
//   anmClient* client = anmClient_OfObject(object);
//   anmPlayer* players[8];
//   uint32_t n = client->PlayAnim(id, players, 8, true, false, -1.0f, kAnmCurveLinear);
//   client->Tick();                          // a pose now, applied to the skeleton
#pragma once

#include "anim/anm_events.h"
#include "anim/anm_named_driver.h"
#include "anim/tree/anm_node.h"
#include "gameobjects/creatures/go_anim_system.h" // anmClientProcessCallback
#include "gameobjects/go_client.h"

#include <cstdint>

class anmAnimSet;
class anmContext;
class anmDataAnimator;
class anmMatrixArray;
class anmRigGraph;
class anmPlayList;
class anmPlayer;
class goGameObject;
class wadContext;
struct anmNamedDriverTable;
struct anmSkeleton;
struct HeapZone;

// Client flags.
constexpr uint32_t kAnmClientForceEvaluate = 0x1; // ticked: the next advance evaluates
constexpr uint32_t kAnmClientChanged = 0x2;
constexpr uint32_t kAnmClientSerial = 0x4; // a player has an end callback: ticked on the game thread
constexpr uint32_t kAnmClientQueued = 0x8; // in the server's late-tick list
constexpr uint32_t kAnmClientReachedEnd = 0x10;
constexpr uint32_t kAnmClientReachedEndAny = 0x20; // release the captured pose
constexpr uint32_t kAnmClientStorePose = 0x40;     // a pose is captured; with 0x80: start from it
constexpr uint32_t kAnmClientPreviousPose = 0x80;
constexpr uint32_t kAnmClientReachedEndLate = kAnmClientPreviousPose; // set by players with 0x10
constexpr uint32_t kAnmClientNoEvaluation = 0x100;                    // static: one animation of zero length
constexpr uint32_t kAnmClientParentDrivers = 0x200; // drivers from the parent object's controller
constexpr uint32_t kAnmClientMatrixTables = 0x400;
constexpr uint32_t kAnmClientKeepStaticTree = 0x800;
constexpr uint32_t kAnmClientTimeSource = 0x1000;
constexpr uint32_t kAnmClientNoTransition = 0x2000;
constexpr uint32_t kAnmClientAllowBranch = 0x8000;
constexpr uint32_t kAnmClientDistanceCull = 0x10000;
constexpr uint32_t kAnmClientViewCull = 0x20000;
constexpr uint32_t kAnmClientCulled = 0x40000;
constexpr uint32_t kAnmClientOwnJob = 0x80000;

// Pose state bits.
constexpr uint16_t kAnmPoseApplied = 0x4;
constexpr uint16_t kAnmModelJointsResolved = 0x10;

/// A pose buffer: this header, then one area per data animator.
struct anmClientPoseBuffer {
    anmClientPoseBuffer* next;
    anmClientPoseBuffer* previous;
    uint8_t usedThisFrame;
    uint8_t usedLastFrame;
    int16_t id;
    uint32_t reserved;
};
static_assert(sizeof(anmClientPoseBuffer) == 24);

struct anmPoseBufferList {
    anmClientPoseBuffer* head = nullptr;
    anmClientPoseBuffer* tail = nullptr;
    void PushBack(anmClientPoseBuffer* b);
    void Unlink(anmClientPoseBuffer* b);
};

constexpr int32_t kAnmPhotoModeFaces = 16;

class anmClient : public goClient {
public:
    /// A client of `context` for the owner from its parm (the set's copy after a 16-byte head):
    /// the root, the set's data animators from the context's pools, the culls.
    anmClient(const svrClientParm* parm, goGameObject* owner, anmContext* context);
    /// A client over a set without parm or owner, flags 0 (the tree's own tests build their
    /// animators and drive the advances).
    anmClient(anmContext* owner, anmAnimSet* animations);
    /// Releases the animators, the pose buffers and the server's entries; the owner's
    /// skeleton forgets the matrices it kept here.
    ~anmClient() override;

    /// Pose buffers from the animators' needs, buffer 0 selected. Heap: the current one.
    void ResetTree();
    /// The package heap of the client's context (the current heap when none).
    HeapZone* PackageHeap() const;

    // Playing and finding animations.
    /// Plays the animation on every data animator; a streamed group that is not resident
    /// plays the set's first animation. Players go to `players` (up to `capacity`); the
    /// number stored, 0 without an array.
    uint32_t PlayAnim(int32_t id, anmPlayer** players, int32_t capacity, bool mode, bool option, float blend,
                      uint16_t curve);
    uint32_t PlayAnimByIndex(uint32_t flat, anmPlayer** players, int32_t capacity, bool mode, bool option,
                             float blend, uint16_t curve);
    anmDataAnimator* FindDataAnimator(int32_t kind);
    /// Players of the animation in the animators of the kind (-1: all), at most `capacity`
    /// stored; `count` counts them all. The last found.
    anmPlayer* FindAnimPlayers(int32_t id, int32_t kind, anmPlayer** players, int32_t capacity,
                               int32_t* count);
    void SetAnimTime(int32_t id, float t);
    void SetAnimRate(int32_t id, float newRate);
    /// Every player of the animation to `fraction` of its clip; with both phases >= 0, to the
    /// nearest foot-phase match within `window`.
    void SynchAnimTime(int32_t id, float fraction, float phaseA, float phaseB, int32_t window);
    void StopAll();
    int32_t GetCurrentAnimIndex();
    const char* GetCurrentAnimName();
    float GetAnimDuration(const char* name);
    float GetAnimRate();
    /// The client's blend: `value` towards `target` (kept for saves; the tree does not read it).
    void StartBlend(float target, float value) {
        blendTarget = target;
        blendValue = value;
    }
    void GetBlendValues(float* value, float* target) const {
        *value = blendValue;
        *target = blendTarget;
    }
    uint32_t GetCombinedPlayerFlags();
    void SetPlayerFlags(uint32_t bits);
    /// Clears every player's play-mode bits (loop, hold, ping-pong).
    void ClearPlayerModeBits();
    uint32_t CountPlayers();
    bool HasActivePlayList();
    bool IsPlaying();
    anmPlayList* FindPlayListByHash(uint64_t hash);
    void SetEndCallback(class anmPlayerEndCallback* callback);
    void StartAt(float fraction, float phase);
    /// The owner's and its parents' time scales × the time group's frame delta × the rate.
    float GetFrameStep() const;
    /// The frame delta of the client's time group.
    float TimeGroupStep() const;
    void SetTimeSource(goGameObject* source, uint64_t channelHash);
    void ClearTimeSource();

    // Pose buffers.
    void SetPoseBufferCount(uint16_t n);
    int32_t RequestPoseBuffers(int32_t n);
    bool SelectPoseBuffer(int16_t id);
    anmClientPoseBuffer* AcquireFreePoseBuffer();
    void ReleasePoseBuffers();
    void ResetAll();
    void RequestClothSettle() { clothSettleRequest = 1; }
    void MarkClothRestart() {}

    // Photo mode.
    bool HasPhotoModeFace();
    /// Indices 0..15 and -1; others are refused (false).
    bool SetPhotoModeFace(int32_t index);
    void ApplyPendingPhotoModeFace();

    /// A static client without 0x800 releases its tree; whether it did.
    bool ReleaseTree();
    /// Serial (0x4) when a player of the tree has an end callback.
    void RefreshSerialFlag();
    /// The last tick's events while the engine frame is the one it stamped (Engine_FrameNumber),
    /// else null.
    const anmEvent* GetFrameEvents() const;
    /// How many GetFrameEvents gives: 0 when they belong to another engine frame.
    uint32_t GetFrameEventCount() const;
    /// Moves every node off entries of the owner (a package going).
    bool ReleaseNodesOfOwner(uint64_t owner, bool cancelStream);

    // Per-frame operations.
    /// Events reset, the culls; may set 0x40000.
    void PrepareTick();
    void RunTickJob();
    /// A pose now: advance and apply, on this thread.
    void Tick();
    /// The same with the given frame time instead of the object's step (0: the pose where the
    /// players stand).
    void TickBy(float frameTime);
    /// Writes a pending evaluated pose into the skeleton; then the post-pose callback.
    void ApplyPose();
    void ResolveModelJoints();

    /// Adds the tags a player crossed (and those below the node) to this frame's events.
    void CollectEvents(anmNode* node, float weight);
    /// Outputs of the client's rig graph (0 without one).
    uint32_t RigGraphOutputCount() const;
    anmMatrixArray* MatrixArray();
    anmSkeleton* Skeleton() const;

    anmContext* context;
    anmAnimSet* set;
    goGameObject* gameObject = nullptr;     // whose controller answers the drivers
    anmNamedDriverTable* drivers = nullptr; // the client's named drivers (its own with a context)
    anmNamedDriverTable ownDrivers{nullptr};
    wadContext* package = nullptr;
    anmRootNode root;
    anmPoseBufferList activeBuffers;
    anmPoseBufferList freeBuffers;
    anmClientProcessCallback* postPoseCallback = nullptr;
    anmClientPoseBuffer* currentBuffer = nullptr;
    anmRigGraph* rigGraph = nullptr; // owned with its rig-node clients
    void* cloth = nullptr;
    uint8_t clothResetRequest = 0;
    uint8_t clothSettleRequest = 0;
    uint8_t photoModeFaceRequest = 0;
    uint8_t playFlags = 0; // bit 0: additive play
    anmEvent* events = nullptr;
    uint32_t eventFrame = 0; // the engine frame of the last tick
    uint64_t timeSource = 0;
    int32_t timeSourceChannel = -1;
    uint32_t eventCount = 0;
    uint32_t poseBufferSize = 0;
    int32_t requestedPoseBuffer = 0;
    int32_t previousRequestedPoseBuffer = 0;
    int32_t photoModeFace = -1;
    int32_t extraStateAnimation = -1; // as a creature's extra state (0x200): the flat index it mirrors
    int32_t cameraDeltaNodes = 0;     // camera-delta controllers in the tree
    float rate = 1.0f;
    float parameter = 0.0f;  // the client's own value, kept across saves
    float blendValue = 0.0f; // 0: no blend
    float blendTarget = 1.0f;
    uint32_t lastEvaluatedFrame = 0; // the pose frame
    uint32_t animChangeFrame = 0;    // the engine frame a script last started or posed an animation
    uint32_t timeGroup = 0;
    uint32_t flags = kAnmClientForceEvaluate;
    uint16_t poseBufferCount = 0;
    uint16_t poseState = 0;
    int16_t gpuSlot = -1;
    float cullDistance = 0.0f;
    bool hasEndCallbacks = false;

private:
    void Construct();
    /// The rig graph over the rig-node records among the object's components, null without any.
    void BuildRigGraph();
    anmClientPoseBuffer* NewPoseBuffer();
    void FreePoseBuffers();
    void BindBuffer(anmClientPoseBuffer* buffer);
    void InitBuffer(anmClientPoseBuffer* buffer);
    void AdvanceAnimators(float dt, bool ownJob);
    void ApplyPhotoModeFace();
    void AppendEvent(const anmEvent& event);
};

/// The object's animation client (client type 2), or null.
anmClient* anmClient_OfObject(const goGameObject* object);
/// Called at the end of every client's destruction, after its players are gone, so that
/// systems keeping records of the client (script animation ends) drop them. Null: none.
using anmClientGoneHook = void (*)(anmClient* client);
void anmClient_SetGoneHook(anmClientGoneHook hook);
/// What the skeleton's binding does to a matrix array and to the visibility animator.
void anmClient_BindMatrixArray(anmDataAnimator* animator, anmSkeleton* skeleton);
void anmClient_BindVisibility(anmDataAnimator* animator, anmSkeleton* skeleton);
/// The matrix array's step observer: the events of the span each sub-step crossed, collected
/// before the players commit their times.
void anmClient_CollectStepEvents(anmClient* client, anmDataAnimator* animator);
