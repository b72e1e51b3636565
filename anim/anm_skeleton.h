// The joint skeleton of a game object: the joint hierarchy of its description, a local and a
// world matrix per joint, a visibility byte per joint, variants, and the world cache kept in
// step with the local matrices and the owner's transform against the global transform
// generation. The animation client writes the local matrices; everything else reads joints
// here. Local matrices are written by the owning client's tick and pose application; the world
// stamp and the pose-pending byte are atomics (evaluation jobs and readers on any thread).
//
//   const anmSkeletonData* data = anmSkeletonData_Bind(bytes, length, &why);  // package data
//   anmSkeleton* s = anmSkeleton_Create(block, owner, data, jointDataPool);
//   anmSkeleton_Init(s, client);            // the client's pose buffer holds the locals
//   Mat44 hand;
//   s->GetJointWorldMatrix(&hand, joint);
//   anmSkeleton_Destroy(s);
#pragma once

#include "core/math/mat44.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class goGameObject;
class anmClient;
struct MemPool;

// --- the description ----------------------------------------------------------------------

/// A joint of the hierarchy: -1 means none; parents precede their children; joint 0 is the top.
struct anmJointRecord {
    int16_t flags;
    int16_t firstChild;
    int16_t nextSibling;
    int16_t parent;
};
static_assert(sizeof(anmJointRecord) == 8);

// Joint record flags.
constexpr int16_t kAnmJointFaceCamera = 0x2;
constexpr int16_t kAnmJointCameraAligned = 0x4;
constexpr int16_t kAnmJointBillboard = kAnmJointFaceCamera | kAnmJointCameraAligned;
constexpr int16_t kAnmJointHidden = 0x8;

// Description flags.
constexpr uint32_t kAnmSkeletonDataRebuildVisibility = 0x1;
constexpr uint32_t kAnmSkeletonDataSkinning = 0x20;

/// The package form of a description (all offsets from its start, which lies 16-byte aligned):
/// +0 u16 joints, +2 i16 root joint, +4 u32 flags, +8 u32 joint records (8 bytes each),
/// +12 u32 name hashes (u64 each, 8-aligned), +16 u32 rig record (16-aligned, 0 none),
/// +20 u32 rig bytes, +24 8 bytes zero.
struct anmSkeletonDataHeader {
    uint16_t jointCount;
    int16_t rootJoint;
    uint32_t flags;
    uint32_t jointsOffset;
    uint32_t namesOffset;
    uint32_t rigOffset;
    uint32_t rigBytes;
    uint32_t reserved[2];
};
static_assert(sizeof(anmSkeletonDataHeader) == 32);

/// Most joints a description may have: the subtree queue of the world update holds 2048.
constexpr uint32_t kAnmSkeletonMaxJoints = 2048;
constexpr uint32_t kAnmVariantNameBytes = 56;

/// A description checked and bound: read-only, shared by every skeleton made from it.
struct anmSkeletonData {
    const anmJointRecord* joints;
    const uint64_t* names; // 64-bit upper-case name hashes
    const int16_t* parents;
    const uint8_t* rig; // the rig record, null without one
    uint32_t rigBytes;
    uint32_t flags;
    uint16_t jointCount;
    int16_t rootJoint;

    // Rig record: +4 inverse binds N, +8 their offset, +12 variants V, +16 root offset matrix,
    // +80 bind pose (a matrix a joint); after the inverse binds the variant block {u16 J, u16 V,
    // J joint indices, V bit sets of ceil(J/16) words, V 56-byte names}.
    const Mat44* RootOffset() const;
    const Mat44* BindPose() const;
    const Mat44* InverseBinds() const;
    uint32_t InverseBindCount() const;
    uint16_t VariantCount() const;
    uint16_t VariantJointCount() const;
    const uint16_t* VariantJoints() const;
    const uint16_t* VariantBits(uint32_t variant) const;
    const char* VariantName(uint32_t variant) const;
    const uint8_t* VariantBlock() const;
    /// The first variant whose name's 64-bit upper-case hash equals the value; -1 when none.
    int32_t FindVariantByHash(uint64_t hash) const;
};

/// Checks a description in package form: header, records and names inside, parents before
/// children, first-child and sibling links consistent, the root joint a joint, the rig record
/// inside with the bind pose, inverse binds (none or one a joint) and the variant block inside
/// it, variant joints in range, variant names terminated within their 56 bytes. False with a
/// short reason (static text).
[[nodiscard]] bool anmSkeletonData_Check(const void* bytes, uint32_t length, const char** why);
/// Bytes anmSkeletonData_BindInto needs for a checked description.
uint32_t anmSkeletonData_BoundBytes(const void* bytes, uint32_t length);
/// Copies a checked description into `memory` (16-byte aligned, BoundBytes long) and binds it.
const anmSkeletonData* anmSkeletonData_BindInto(void* memory, const void* bytes, uint32_t length);
/// Check and bind into a block the package keeps; null (logged) when refused.
const anmSkeletonData* anmSkeletonData_Bind(const void* bytes, uint32_t length, const char** why);

// --- the skeleton -------------------------------------------------------------------------

// Visibility byte bits; a joint is effectively visible when all three are set.
constexpr uint8_t kAnmJointOwnVisible = 0x01;
constexpr uint8_t kAnmJointChainVisible = 0x02;
constexpr uint8_t kAnmJointVariantVisible = 0x40;
/// Bits 0, 1 and 6 of a joint's flag byte, all set for an enabled joint.
constexpr uint8_t kAnmJointEnabledBits = 0x43;
/// A visibility byte with this bit keeps the joint out of the pose write.
constexpr uint8_t kAnmJointNoPoseWrite = 0x80;

// Skeleton flags.
constexpr uint16_t kAnmSkeletonBound = 0x1;
constexpr uint16_t kAnmSkeletonMatrixArray = 0x2; // a matrix array writes it: a reset keeps the pose
constexpr uint16_t kAnmSkeletonVariantPending = 0x10;
constexpr uint16_t kAnmSkeletonBillboards = 0x20;
constexpr uint16_t kAnmSkeletonOwnMatrices = 0x40; // keeps matrices of its own, not the output block's
constexpr uint16_t kAnmSkeletonRebuildVisibility = 0x80;
constexpr uint16_t kAnmSkeletonSkinning = 0x100;
constexpr uint16_t kAnmSkeletonMaterialSwapPending = 0x200;
constexpr uint16_t kAnmSkeletonAllJoints = 0x400;
/// Left out of closest-bone queries (and, to the renderer's row, none of its joints counts).
constexpr uint16_t kAnmSkeletonJointsDisabled = 0x800;

// Frame marks.
constexpr uint8_t kAnmSkeletonMarkVisible = 0x1;
constexpr uint8_t kAnmSkeletonMarkAwake = 0x2;

/// The pose-pending byte's bit: a pose was evaluated and is not applied yet.
constexpr uint8_t kAnmSkeletonPosePending = 0x4;

constexpr uint32_t kAnmSkinningBuffers = 3;
constexpr uint32_t kAnmSkinningRowBytes = 48; // a 3x4 matrix

/// The skeleton's evaluated pose as the post-process nodes see it.
struct anmPose {
    struct anmSkeleton* skeleton;
    Mat44* locals;
    uint32_t jointCount;
};

/// A skinning buffer descriptor: the GPU buffer, its data, size and stride.
struct anmSkinningBuffer {
    void* data;
    uint32_t size;
    uint32_t stride;
    uint64_t creationFlags;
    void* record; // the back end's buffer record
    uint8_t reserved[32];
};
static_assert(sizeof(anmSkinningBuffer) == 64);

/// Where the visibility block's parts lie (offsets from the block) and its size.
struct anmSkeletonDataLayout {
    uint32_t visibilityBytes;
    uint32_t skinningDescriptors; // 0 without skinning
    uint32_t singleMatrices;      // 0 unless one joint
    uint32_t skinningData;        // 0 without skinning
    uint32_t total;
};

struct alignas(16) anmSkeleton {
    // The attachment pose transfer's table (package data, checked when set), or null.
    const void* poseLinkTable = nullptr;
    uint32_t poseLinkTableBytes = 0;
    anmSkinningBuffer* skinning[kAnmSkinningBuffers] = {};
    const anmJointRecord* hierarchy = nullptr;
    const uint8_t* rig = nullptr;
    const uint64_t* jointNameHashes = nullptr; // 64-bit upper-case name hashes
    uint16_t jointCount = 0;
    uint16_t rootJoint = 0;
    MemPool* dataPool = nullptr;         // the visibility block's pool, null: the heap
    std::atomic<uint64_t> worldStamp{0}; // raised only by compare-and-swap
    goGameObject* owner = nullptr;
    Mat44* matrices = nullptr;     // jointCount local matrices, then jointCount world matrices
    uint8_t* visibility = nullptr; // the visibility block (one byte a joint first)
    uint16_t flags = 0;
    std::atomic<uint8_t> posePending{0};
    uint8_t uploadFrames = 0;
    int32_t currentVariant = -1;
    int32_t zeroJoint = -1;
    Mat44 rootMotion = Mat44_Identity();
    // What the matrix array reads.
    const anmSkeletonData* description = nullptr;
    const int16_t* parents = nullptr; // -1 for a root; null: every joint a root
    const Mat44* bindPose = nullptr;  // null: identity
    const void* jointData = nullptr;  // the matrix array's joint-data table, null without one
    MemPool* blockPool = nullptr;     // the skeleton pool its own block came from, null: the heap
    uint8_t frameMarks = 0;           // this frame's owner visible (0x1) and awake (0x2)

    // World matrices and the cache.
    /// False while a pose is pending. Otherwise, when the stamp lags the generation and the
    /// owner's node changed since it, false; else the stamp is raised to the generation. Any
    /// thread.
    bool IsWorldCacheCurrent();
    /// Recomputes the world matrices unless current (or force); raises the stamp. Main thread
    /// or the owning client's code.
    void UpdateWorldMatrices(bool allJoints, bool force);
    void UpdateWorldMatricesFromBindPose();
    /// The descendants of a joint from its world matrix, breadth first; the stamp is kept.
    void UpdateSubtreeWorldMatrices(int32_t joint);
    /// world[0] = root; then each effectively visible joint (all with `allJoints` or flag
    /// 0x400) = local × parent world, in index order; billboards adjusted.
    void ComputeWorldMatrices(const Mat44* locals, const Mat44& root, bool allJoints);
    /// The cached matrix when current, else computed along the chain; the cache is not
    /// refreshed. Any thread.
    void GetJointWorldMatrix(Mat44* out, int32_t joint);
    /// Brings the cache up to date, then the cached matrix's address.
    const Mat44* GetJointWorldMatrixPtr(int32_t joint);
    /// local[j] × local[parent] × ... (not joint 0) × the owner's model world matrix; the
    /// model world matrix for joint 0 or below. Reads no cache.
    void ComputeJointWorldMatrix(Mat44* out, int32_t joint);
    void ComputeJointModelMatrix(Mat44* out, int32_t joint);
    /// The chain up to (not including) the root joint; a joint outside its subtree stops at the
    /// top.
    void ComputeJointRelativeMatrix(Mat44* out, int32_t joint);
    void ComputeBindPoseMatrix(Mat44* out, int32_t joint);
    void SetJointWorldMatrix(int32_t joint, const Mat44& matrix);
    void SetJointWorldMatrixOnly(int32_t joint, const Mat44& matrix);
    /// Places the root entry's joint at a world matrix (the local derived), 0 mode only.
    void SetRootWorldMatrix(int32_t joint, const Mat44& matrix, int32_t mode);
    /// Completes the world matrices below the root joint after a direct placement and marks the
    /// cache current.
    void FinishRootPlacement();
    void CopyMatrices(const Mat44* locals, const Mat44* worlds);
    void GetJointLocalMatrix(Mat44* out, int32_t joint) const;
    void SetJointLocalMatrix(int32_t joint, const Mat44& matrix);
    /// Advances the generation, marks the owner's node changed, stamps the older generation.
    void MarkWorldDirty();
    /// The form for evaluation jobs: the node's own lock guards its generations.
    void MarkWorldDirtyNoLock();
    void MarkWorldCurrent();
    /// Hands this pose to the attached objects whose link key has an entry in the pose-link
    /// table: float channels by name, then each pair's joint (a local copy, or a world matrix
    /// relative to a source joint); the attached skeletons are left stale. Main thread.
    void TransferPoseToAttachments();
    /// Atomic maximum of the stamp and the value.
    void RaiseStamp(uint64_t generation);
    /// Visibility reset, bind-pose locals, then stale.
    void ResetToBindPose();
    /// All joints' world matrices from the locals with `root`, inverse binds applied.
    void ComputeSkinningMatrices(Mat44* out, const Mat44& root) const;
    /// Rotates the three buffers and writes 3x4 rows into the current one (and the previous
    /// matrices into the second) while upload frames remain.
    void UploadSkinning(const Mat44* matrices, const Mat44* previous);

    // Root motion.
    void ExtractZeroJoint();
    void ApplyRootMotion();

    // Visibility and variants.
    void SetJointVisible(int32_t joint, bool on);
    /// Parent-chain bits of the joint's subtree and its later siblings' subtrees.
    void PropagateJointVisibility(int32_t joint);
    void ResetVisibility();
    int32_t FindVariantByHash(uint64_t hash) const;
    void SetVariant(int32_t index);
    void SetVariantByHash(uint64_t hash);
    void ApplyPendingVariant();
    void ApplyMaterialSwaps();
    bool IsJointVisible(int32_t joint) const;

    // Queries.
    void GetRootOffsetMatrix(Mat44* out) const;
    float GetInverseScale() const;
    int32_t FindJointByHash(uint64_t hash) const;
    anmClient* GetOwnerClient() const;
    /// The joint whose bone lies nearest the point, searched up from the start joint and down
    /// its subtree to `depth`; result = (nearest point, distance), direction the bone's.
    int32_t FindClosestBone(Vec4 point, int32_t startJoint, int32_t depth, Vec4* result, Vec4* direction);

    Mat44* Locals() { return matrices; }
    Mat44* Worlds() { return matrices != nullptr ? matrices + jointCount : nullptr; }
    int32_t Parent(int32_t joint) const;
    void GetModelWorldMatrix(Mat44* out) const;
};
static_assert(sizeof(anmSkeleton) <= 256, "a skeleton fits a block of its context's skeleton pool");

/// The visibility block's parts for a joint count and skinning.
anmSkeletonDataLayout anmSkeleton_GetDataLayout(uint32_t jointCount, bool skinning);
/// Constructs a skeleton in `memory` (one skeleton-pool block) for the owner from a bound
/// description; its visibility block from `jointDataPool` when the pool's block size equals
/// the block's, else from the current heap. Null when the block cannot be had.
anmSkeleton* anmSkeleton_Create(void* memory, goGameObject* owner, const anmSkeletonData* data,
                                MemPool* jointDataPool);
/// Releases what the skeleton holds (not its own block).
void anmSkeleton_Destroy(anmSkeleton* skeleton);
/// Binds the client (its pose buffer then holds the locals), gives the skeleton matrices of
/// its own when none were bound, and resets it to the bind pose.
void anmSkeleton_Init(anmSkeleton* skeleton, anmClient* client);
void anmSkeleton_BindToClient(anmSkeleton* skeleton, anmClient* client);
void anmSkeleton_AllocateMatrices(anmSkeleton* skeleton);
void anmSkeleton_SetMatrixBuffer(anmSkeleton* skeleton, Mat44* matrices);
/// The pose-link table in package form: u32 entry count, then 8-byte entries {u32 offset of
/// the entry's pairs from the entry, u16 link key, u16 pair count}; pairs of 8 bytes {u16
/// unused, i16 source joint, i16 source matrix index, i16 target slot}. Checks that every entry
/// and every pair lies inside `bytes`; false with a short reason (static text).
[[nodiscard]] bool anmSkeleton_CheckPoseLinkTable(const void* table, uint32_t bytes, const char** why);
/// Sets the table after the check; a refused table (logged) leaves the skeleton without one.
bool anmSkeleton_SetPoseLinkTable(anmSkeleton* skeleton, const void* table, uint32_t bytes);
/// The variant bit copy into visibility bytes.
void anmSkeleton_ApplyVariantBits(const anmSkeletonData* data, int32_t variant, uint8_t* visibility);

constexpr bool Joint_IsEnabled(uint8_t flags) {
    return (flags & kAnmJointEnabledBits) == kAnmJointEnabledBits;
}
/// The joint's flag byte (its visibility byte) tested; false with skeleton flag bit 11, for a
/// joint outside the skeleton and for a skeleton without flag bytes. Any thread.
bool Joint_IsEnabled(const anmSkeleton* skeleton, int32_t joint);

/// The joint whose name hashes (64-bit, upper-case) to that of `name`, or -1.
int32_t anmSkeleton_FindJoint(const anmSkeleton* skeleton, const char* name);
/// The bind pose of a joint (identity without one).
Mat44 anmSkeleton_BindPose(const anmSkeleton* skeleton, int32_t joint);
/// Makes the world cache stale from an evaluation job (see MarkWorldDirtyNoLock).
void anmSkeleton_MarkWorldDirtyNoLock(anmSkeleton* skeleton);

/// Skinning buffer creation and upload (the renderer's back end); tests install doubles.
struct anmSkinningOps {
    /// Creates a GPU buffer record over `bytes` of data; null when it cannot.
    void* (*create)(void* data, uint32_t bytes, uint32_t stride);
    void (*release)(void* record);
    /// Queues the record's data for upload.
    void (*queueUpload)(void* record);
};
void anmSkeleton_SetSkinningOps(const anmSkinningOps* ops);
