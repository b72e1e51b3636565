// The matrix array: the data animator that makes a skeleton's pose. Each frame it advances its
// blend tree (play lists, blend nodes, players; in sub-steps when asked, and again for poses at
// time offsets), and when a state hash changed it collects the tree into blend commands on the
// advancing thread and evaluates them through the runtime, here or as one job, into its block
// of the client's output buffer: the skeleton's local matrices, then the float channels. Name
// dictionaries map joint and float-channel hashes of its data to indices. It keeps a pose
// snapshot that later animations can be blended over, and starts the "slider" and
// amplitude-frequency groups by itself. The client's tick owns it; jobs touch only the output
// block, the skeleton marks and the pending count.
//
//   anmMatrixArray* array = ...;            // made by the client for its set and descriptor
//   array->SetSkeleton(skeleton);
//   uint64_t end = array->ReserveOutput(0);
//   array->BindOutput(buffer);
//   array->InitOutput(buffer);
//   array->Advance(dt, 1);                  // bit 0: evaluate on this thread
#pragma once

#include "anim/tree/anm_blend_command.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_play_list.h"
#include "anim/tree/anm_player.h"
#include "core/math/mat44.h"
#include "framework/containers/fixed_dictionary.h"

#include <cstddef>
#include <cstdint>

struct anmSkeleton;
struct anmEvaluationContext;
namespace tb::Scheduler {
class JobGroup;
struct JobParams;
} // namespace tb::Scheduler
namespace CorvelAnim {
struct SegmentContext;
}

// Node flags the collection reads.
constexpr uint32_t kAnmNodeAdditive = 0x8;
constexpr uint32_t kAnmNodeOverride = 0x100;
constexpr uint32_t kAnmNodeMasked = 0x200;
constexpr uint32_t kAnmNodeOwnMask = 0x400;
constexpr uint32_t kAnmNodeStoresPose = 0x1000;
constexpr uint32_t kAnmNodeMirrored = 0x4000;
constexpr uint32_t kAnmNodeMaskedPartner = 0x20000;
constexpr uint32_t kAnmNodeMaskWeighted = 0x20000000;

/// A remap entry of a skeleton joint that no hierarchy joint drives (it keeps its bind pose).
constexpr uint32_t kAnmNoHierarchyJoint = 0xFFFFFFFFu;

/// The matrix-array data header D: offsets from D.
struct anmMatrixArrayData {
    uint32_t hierarchyOffset; // the runtime hierarchy H, with the name counts and table after it
    uint32_t remapOffset;     // one u32 a skeleton joint: its joint-parameter (hierarchy joint) index
    uint32_t mirrorOffset;    // the mirror description, 0 for none
    uint32_t jointDataOffset; // the skeleton joint-data table
    uint16_t hasJointData;
    uint16_t reserved18;
    uint32_t remapCount; // skeleton joints the remap table covers
};
static_assert(sizeof(anmMatrixArrayData) == 24);

// Header fields the matrix array reads past the runtime's (offsets from H).
constexpr uint32_t kMatrixArrayMaskBlocks = 24;
constexpr uint32_t kMatrixArrayJointNames = 28;
constexpr uint32_t kMatrixArrayFloatChannels = 30;
constexpr uint32_t kMatrixArrayNameTable = 60;

/// The pose cache: half A takes the evaluated pose when it is stored, half B holds the
/// snapshot (or the previous pose). B's first 16 mask bytes zero: no snapshot.
struct anmPoseBufferSet {
    anmPoseBuffer a;
    anmPoseBuffer b;
};
static_assert(sizeof(anmPoseBufferSet) == 48);

/// A player's pose modifier: a routine run on its sample, and the times it is sampled at.
struct anmPoseModifier {
    anmUnaryCustomRoutine routine;
    float timeOffset;
    float previousTime;
    float currentTime;
};

/// The root-motion delta of one sample pair, for anmRootMotion_Callback.
struct alignas(16) anmRootMotionRecord {
    float wrapTranslation[4];
    float wrapRotation[4];
    uint32_t flags; // 0x1 the previous time wrapped; 0x2 negate x and z; 0x4 centimetres
    uint16_t channel;
    uint8_t reserved[10];
};
static_assert(sizeof(anmRootMotionRecord) == 48);

constexpr uint32_t kAnmRootMotionWrapped = 0x1;
constexpr uint32_t kAnmRootMotionNegateXZ = 0x2;
constexpr uint32_t kAnmRootMotionCentimetres = 0x4;

/// The step field of a pose request that asks for a pose at a time offset.
constexpr int16_t kAnmPoseRequestOffset = -1;

/// One pose the client asks of a step: sub-steps first (the first carrying the number of extra
/// sub-steps), then requests for poses at time offsets (negative step field).
struct anmPoseRequest {
    anmPoseRequest* next;
    void* output;
    int16_t step;
    float timeOffset;
};

/// The first request's extra sub-steps divide `dt` and the client's rate for one advance;
/// answers the client's rate to restore afterwards.
float anmPoseRequests_DivideStep(const anmPoseRequest* requests, anmClient* client, float* dt);

/// The player class of a matrix array.
class anmMatrixArrayPlayer : public anmPlayer {
public:
    anmMatrixArrayPlayer(const anmAnimEntry* clip, anmDataAnimator* animator) : anmPlayer(clip, animator) {}
    /// Clears the matrix array's last played node when it is this player.
    ~anmMatrixArrayPlayer() override;
    /// The entry's first user-channel section (cached per entry), or null.
    const void* GetUserChannelSection();

    const void* cachedSection = nullptr;
    const anmAnimEntry* cachedEntry = nullptr;
};

class anmMatrixArray : public anmDataAnimator {
public:
    /// Builds both dictionaries over `data` (the set's base plus the descriptor's data offset),
    /// which anmMatrixArray_ValidateData accepted.
    anmMatrixArray(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                   const anmAnimatorDescriptor& descriptor);
    ~anmMatrixArray() override;

    // anmNode and anmDataAnimator operations.
    void Reset() override;
    /// Sub-steps and offset poses from the client's pose requests (none: one step of dt);
    /// flags bit 0: evaluate on this thread. Always true.
    bool Advance(float dt, uint32_t advanceFlags) override;
    void Evaluate(uint32_t advanceFlags) override;
    anmPlayList* CreatePlayList(uint32_t nodeFlags) override;
    anmPlayer* CreatePlayer(const anmAnimEntry* entry) override;
    bool CanPlayGroups() override { return true; }
    anmNode* Play(const anmAnimGroup* group, const anmAnimEntry* entry, bool mode, bool option, float blend,
                  uint16_t curve) override;
    void StorePoseSnapshot() override;
    void ClearPoseSnapshot() override;
    uint64_t ReserveOutput(uint64_t offset) override;
    void BindOutput(void* buffer) override;
    void InitOutput(void* buffer) override;
    void InitFloatDefaults(void* buffer) override;
    bool EvaluateReadsTimes() override { return true; }

    /// Binds the skeleton (a new one drops the joint words), resets and starts the slider and
    /// amplitude-frequency groups.
    void SetSkeleton(anmSkeleton* skeleton);
    /// Evaluates the tree once here: collect, interpret, write the output. Always true.
    bool Evaluate();
    /// Collects the tree here and hands the evaluation to a job of the installed group (here
    /// as well when none is installed).
    void EvaluateAsJob();
    /// The float-channel index of an entry's slider channel, -1 when none.
    int32_t FindSliderChannel(const anmAnimEntry* entry) const;
    void CopyFloatChannelsFrom(const anmMatrixArray* other);
    uint32_t GetFloatChannelCount() const;
    /// Takes the other tree's weights and rates child by child.
    static void CopyWeightsFrom(anmNode* thisTree, anmNode* otherTree);
    /// The snapshot combined with the current half into 4×4 matrices in skeleton order.
    bool ComposeCachedPose(Mat44* out) const;
    /// The pose requests of the next Advance (null: one step of dt).
    void SetPoseRequests(anmPoseRequest* requests) { poseRequests = requests; }
    /// Joints whose channels take a fading-in pose at once (skeleton joint ids of the
    /// hierarchy, sorted); the caller keeps the array alive.
    void SetPinnedJoints(const uint16_t* joints, uint16_t count) {
        pinnedJoints = joints;
        pinnedJointCount = count;
    }

    // Collection (on the advancing thread).
    /// The tree as blend commands with numbered registers, or null when there is nothing to
    /// evaluate.
    anmBlendCommand* CollectBlendTree(anmFrameMemory* memory);
    bool EmitChildren(anmBlendCommandStack* stack);
    float EmitNode(anmNode* node, anmBlendCommandStack* stack, float accumulated, int32_t baseLevel,
                   uint32_t* flagsOut);
    void EmitClipSample(anmPlayer* player, anmBlendCommandStack* stack, const CorvelAnim::Clip* clip);
    void EmitLayers(anmNode** group, int32_t count, int32_t mode, anmBlendCommandStack* stack);
    void EmitMaskedLayers(anmNode** group, int32_t count, anmNode* partner, anmBlendCommandStack* stack);
    float EmitFadeIn(anmBlendCommandStack* stack, anmNode* child, float accumulated, uint32_t* flagsOut,
                     anmNode* partner);
    void DropDuplicates(anmNode** group, int32_t count) const;
    anmNode* FindFadingInChild();
    /// {packed channel, 1.0} of the pinned joints inside the hierarchy's channel groups.
    uint32_t BuildPinnedJointFactors(CorvelAnim::BlendFactorEntry* out, uint32_t capacity) const;
    /// The runtime clip a player samples (its entry's descriptor of this animator), or null.
    const CorvelAnim::Clip* ClipOf(const anmPlayer* player) const;

    anmSkeleton* skeleton = nullptr;
    anmPoseBufferSet* poseCache = nullptr;
    const uint8_t* data = nullptr;                    // D
    const CorvelAnim::Hierarchy* hierarchy = nullptr; // H
    uint32_t* jointWords = nullptr;
    float* floatValues = nullptr;
    anmNode* lastPlayedNode = nullptr;
    anmNode* lastFullBodyNode = nullptr;
    int16_t sliderGroupsActive = 0;
    int16_t ampFreqGroupActive = 0;
    int32_t zeroJoint = -1;
    int32_t leftToeJoint = -1;
    int32_t rightToeJoint = -1;
    uint64_t outputOffset = 0;
    uint8_t intermediateStep = 0;
    float smoothedSpeed = 0.0f;
    FixedDictionary<uint32_t, uint32_t>* jointDictionary = nullptr;
    FixedDictionary<uint32_t, uint32_t>* floatDictionary = nullptr;
    void* jointDictionaryBlock = nullptr;
    void* floatDictionaryBlock = nullptr;
    FixedDictionary<uint32_t, uint32_t>* rigSlotDictionary = nullptr; // names to slots, padded blocks only
    void* rigSlotDictionaryBlock = nullptr;
    // The evaluation's neighbours' members.
    const uint16_t* pinnedJoints = nullptr;
    uint16_t pinnedJointCount = 0;
    bool writeBack = false;         // the skeleton takes model matrices, not locals
    uint32_t rootMotionOptions = 0; // the owner's negate and centimetre bits (0x2, 0x4)
    const anmMirrorTables* mirror = nullptr;
    anmPoseRequest* poseRequests = nullptr;

    /// The pose cache, made on first need; null when the heap has no room.
    anmPoseBufferSet* EnsurePoseCache();
    /// Where channel `channel` lives among the float values (the defaulted ones padded to four).
    uint32_t FloatSlot(uint32_t channel) const;
    /// Gives the client's rig graph the float block: its channels by name, and the slots after
    /// them for the rig outputs (channel count + k, as FloatSlot places them). With the
    /// defaulted channels padded, the graph's channel count includes the pad and its names
    /// give slots (a dictionary of its own, made once).
    void BindRigGraph();

private:
    struct PreparedEvaluation;
    PreparedEvaluation* Prepare(anmFrameMemory* memory);
    static void Run(PreparedEvaluation* prepared);
    static void EvaluationJob(tb::Scheduler::JobParams* params, uint64_t first, uint64_t second);
    static uint32_t* SkeletonWrite(uint32_t* status, CorvelAnim::WorkBuffer* workBuffer, uint8_t* base,
                                   CorvelAnim::SegmentContext* segment, void* user);
    void StartGroups(uint32_t nodeTypeHash, bool sliders);
    bool HasLayeredRecord(const anmNode* node) const;
    anmMirrorTables mirrorStorage_{};
};

/// Installs the job group evaluation jobs join (the animation server's); null evaluates here.
void anmMatrixArray_SetJobGroup(tb::Scheduler::JobGroup* group);
/// Evaluation jobs queued and not finished; the server waits for 0 before applying poses.
int32_t anmMatrixArray_PendingEvaluations();

/// The check of a matrix array's data before a client uses it: D, H and the name tables inside
/// `size` bytes of the data, counts consistent with the hierarchy (itself checked by the
/// runtime's check), remap indices inside the hierarchy, the mirror description inside, and
/// every entry's clip for `slot` accepted against the hierarchy. False with a short reason.
[[nodiscard]] bool anmMatrixArray_ValidateData(const anmAnimSet* set, uint64_t setSize,
                                               const anmAnimatorDescriptor& descriptor, uint16_t slot,
                                               const char** why);

/// (u64)(n × 1.4285715): the slots of a dictionary over n names, less one.
uint64_t GetDictionaryCapacity(uint64_t n);
/// 32-bit FNV-1 over the text (multiply, then xor).
uint32_t HashChannelName(const char* text);
constexpr uint32_t RoundUp4(uint32_t n) {
    return (n + 3) & ~3u;
}
