// The skeleton: its description check and binding, construction and release, the world cache,
// matrices and root motion. Visibility, variants and queries: anm_skeleton_joints.cpp.
#include "anim/anm_skeleton.h"

#include "anim/anm_client.h"
#include "anim/anm_seams.h"
#include "anim/tree/anm_blend_command.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_matrix_array.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "resources/external_file_loader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Empty until anmSkeleton_SetSkinningOps is called, so each use tests its function pointer first.
constinit anmSkinningOps g_skinning{};

// Copies the bytes out, so the address needs no alignment and the record no live object of type T.
template <class T> T SkeletonLoad(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// 16 stays 16 and 17 becomes 32.
constexpr uint32_t SkeletonRound16(uint32_t n) {
    return (n + 15) & ~15u;
}

// Four 32-bit words and the 64-byte root offset matrix at byte 16 come first: 16 + 64 = 80.
constexpr uint32_t kRigBindPose = 80;

// Returns false so that a check can refuse and leave in one statement. The reason is stored as a
// pointer, so it must be a string that lives on, such as a literal.
bool SkeletonRefuse(const char** why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

// The rig record's parts, each inside `bytes`.
bool CheckRig(const uint8_t* rig, uint32_t bytes, uint32_t joints, const char** why) {
    // The header has to fit before its words are read. Later sums are made in 64 bits, so a huge
    // count or offset in the data cannot wrap round and pass.
    if (bytes < kRigBindPose) return SkeletonRefuse(why, "rig record shorter than its header");
    if (uint64_t(kRigBindPose) + 64ull * joints > bytes)
        return SkeletonRefuse(why, "bind pose outside the rig record");
    const uint32_t inverseCount = SkeletonLoad<uint32_t>(rig + 4);
    const uint32_t inverseOffset = SkeletonLoad<uint32_t>(rig + 8);
    const uint32_t variants = SkeletonLoad<uint32_t>(rig + 12);
    // Inverse binds are optional, but when there are some, ComputeSkinningMatrices reads one for
    // each joint.
    if (inverseCount != 0 && inverseCount != joints)
        return SkeletonRefuse(why, "inverse binds not one a joint");
    if ((inverseOffset & 15) != 0) return SkeletonRefuse(why, "inverse binds misaligned");
    const uint64_t variantBlock = uint64_t(inverseOffset) + 64ull * inverseCount;
    // Tested even with no inverse binds, because the variant block is found from this same offset.
    if (inverseOffset < kRigBindPose || variantBlock > bytes)
        return SkeletonRefuse(why, "inverse binds outside the rig record");
    if (variants == 0) return true;
    // The block's two counts must lie inside before they can be read to size the rest of it.
    if (variantBlock + 4 > bytes) return SkeletonRefuse(why, "variant block outside the rig record");
    const uint16_t j = SkeletonLoad<uint16_t>(rig + variantBlock);
    const uint16_t v = SkeletonLoad<uint16_t>(rig + variantBlock + 2);
    // The header's count decides whether the block is used at all, while VariantCount reads the
    // block's own, so the two must agree.
    if (v != variants) return SkeletonRefuse(why, "variant counts differ");
    const uint64_t words = (uint64_t(j) + 15) / 16;
    // Two counts, the joint list, one row of bits a variant and the names. For 20 joints and 3
    // variants a row is 2 words, so the names start 4 + 40 + 12 = 56 bytes into the block.
    const uint64_t end = variantBlock + 4 + 2ull * j + 2ull * words * v + uint64_t(kAnmVariantNameBytes) * v;
    if (end > bytes) return SkeletonRefuse(why, "variant block outside the rig record");
    for (uint32_t i = 0; i < j; ++i)
        if (SkeletonLoad<uint16_t>(rig + variantBlock + 4 + 2 * i) >= joints)
            return SkeletonRefuse(why, "variant joint outside");
    const uint8_t* names = rig + variantBlock + 4 + 2 * j + 2 * words * v;
    // Each name needs a zero inside its fixed field, since VariantName hands it out as a plain
    // string.
    for (uint32_t i = 0; i < v; ++i)
        if (std::memchr(names + kAnmVariantNameBytes * i, 0, kAnmVariantNameBytes) == nullptr)
            return SkeletonRefuse(why, "variant name not terminated");
    return true;
}

} // namespace

// --- the description ----------------------------------------------------------------------

const Mat44* anmSkeletonData::RootOffset() const {
    return rig != nullptr ? reinterpret_cast<const Mat44*>(rig + 16) : nullptr;
}
const Mat44* anmSkeletonData::BindPose() const {
    return rig != nullptr ? reinterpret_cast<const Mat44*>(rig + kRigBindPose) : nullptr;
}
uint32_t anmSkeletonData::InverseBindCount() const {
    return rig != nullptr ? SkeletonLoad<uint32_t>(rig + 4) : 0;
}
// Null when the rig has no inverse binds, even though its offset is filled in. The offset is
// trusted here because CheckRig has tested it.
const Mat44* anmSkeletonData::InverseBinds() const {
    return InverseBindCount() != 0 ? reinterpret_cast<const Mat44*>(rig + SkeletonLoad<uint32_t>(rig + 8))
                                   : nullptr;
}
// Follows the inverse binds directly. The accessors below build on it: without a rig or variants
// the counts are 0 and the joint list is null.
const uint8_t* anmSkeletonData::VariantBlock() const {
    if (rig == nullptr || SkeletonLoad<uint32_t>(rig + 12) == 0) return nullptr;
    return rig + SkeletonLoad<uint32_t>(rig + 8) + 64ull * InverseBindCount();
}
uint16_t anmSkeletonData::VariantCount() const {
    const uint8_t* b = VariantBlock();
    return b != nullptr ? SkeletonLoad<uint16_t>(b + 2) : 0;
}
uint16_t anmSkeletonData::VariantJointCount() const {
    const uint8_t* b = VariantBlock();
    return b != nullptr ? SkeletonLoad<uint16_t>(b) : 0;
}
const uint16_t* anmSkeletonData::VariantJoints() const {
    const uint8_t* b = VariantBlock();
    return b != nullptr ? reinterpret_cast<const uint16_t*>(b + 4) : nullptr;
}
// The variant must be below VariantCount, which is not tested here. With 20 variant joints a row
// takes 2 words, so variant 2 starts 20 + 4 = 24 words after the joint list begins.
const uint16_t* anmSkeletonData::VariantBits(uint32_t variant) const {
    const uint32_t j = VariantJointCount(), words = (j + 15) / 16;
    return VariantJoints() + j + words * variant;
}
const char* anmSkeletonData::VariantName(uint32_t variant) const {
    const uint32_t j = VariantJointCount(), words = (j + 15) / 16;
    return reinterpret_cast<const char*>(VariantJoints() + j + words * VariantCount()) +
           kAnmVariantNameBytes * variant;
}
// The first variant whose name hashes to the value wins; -1 when none does or when there is no
// variant block.
int32_t anmSkeletonData::FindVariantByHash(uint64_t hash) const {
    for (uint32_t v = 0; v < VariantCount(); ++v)
        if (StringHash64NoCaseN(VariantName(v), kAnmVariantNameBytes) == hash) return int32_t(v);
    return -1;
}

bool anmSkeletonData_Check(const void* bytes, uint32_t length, const char** why) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (b == nullptr || length < sizeof(anmSkeletonDataHeader))
        return SkeletonRefuse(why, "description shorter than its header");
    const auto h = SkeletonLoad<anmSkeletonDataHeader>(b);
    const uint32_t n = h.jointCount;
    // The upper limit also bounds the fixed arrays below, which are indexed by joint.
    if (n == 0 || n > kAnmSkeletonMaxJoints) return SkeletonRefuse(why, "joint count outside 1..2048");
    if ((h.jointsOffset & 7) != 0 || uint64_t(h.jointsOffset) + 8ull * n > length)
        return SkeletonRefuse(why, "joint records outside");
    if ((h.namesOffset & 7) != 0 || uint64_t(h.namesOffset) + 8ull * n > length)
        return SkeletonRefuse(why, "joint names outside");
    if (h.rootJoint < 0 || uint32_t(h.rootJoint) >= n) return SkeletonRefuse(why, "root joint outside");
    // Parents first; the links as the parents give them: the smallest child first, siblings rising.
    int16_t first[kAnmSkeletonMaxJoints], next[kAnmSkeletonMaxJoints], last[kAnmSkeletonMaxJoints];
    // The links are rebuilt from the parents alone and compared with the stored ones. Parents -1,
    // 0, 0, 1 give joint 0 the first child 1, joint 1 the sibling 2 and the first child 3, and
    // leave the rest at -1.
    for (uint32_t i = 0; i < n; ++i) first[i] = next[i] = last[i] = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const int16_t p = SkeletonLoad<anmJointRecord>(b + h.jointsOffset + 8 * i).parent;
        // Joint 0 is the only one without a parent, and each other joint has a lower-numbered one.
        // Binding and the world matrices rely on this to finish in one forward pass.
        if (i == 0 ? p != -1 : (p < 0 || uint32_t(p) >= i))
            return SkeletonRefuse(why, "a parent does not come before its child");
        if (i == 0) continue;
        if (last[p] < 0)
            first[p] = int16_t(i);
        else
            next[last[p]] = int16_t(i);
        last[p] = int16_t(i);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const auto r = SkeletonLoad<anmJointRecord>(b + h.jointsOffset + 8 * i);
        // Links that passed this lead only to higher indices, so walks over children and siblings
        // come to an end.
        if (r.firstChild != first[i] || r.nextSibling != next[i])
            return SkeletonRefuse(why, "child and sibling links do not follow the parents");
    }
    // No rig at all is accepted, provided that its size is zero too.
    if (h.rigOffset == 0) return h.rigBytes == 0 || SkeletonRefuse(why, "rig bytes without a rig record");
    if ((h.rigOffset & 15) != 0) return SkeletonRefuse(why, "rig record misaligned");
    if (uint64_t(h.rigOffset) + h.rigBytes > length) return SkeletonRefuse(why, "rig record outside");
    return CheckRig(b + h.rigOffset, h.rigBytes, n, why);
}

// Reads the header without a test, so the bytes must have passed anmSkeletonData_Check. A
// description of 1000 bytes with 50 joints takes the rounded struct plus 1008 plus 112.
uint32_t anmSkeletonData_BoundBytes(const void* bytes, uint32_t length) {
    const auto h = SkeletonLoad<anmSkeletonDataHeader>(static_cast<const uint8_t*>(bytes));
    return SkeletonRound16(sizeof(anmSkeletonData)) + SkeletonRound16(length) +
           SkeletonRound16(2u * h.jointCount);
}

// Lays out three parts in one block: the struct, a copy of the description, and the parent
// indices. The memory must hold anmSkeletonData_BoundBytes and be aligned to 16, since the
// matrices in the rig are used in place.
const anmSkeletonData* anmSkeletonData_BindInto(void* memory, const void* bytes, uint32_t length) {
    auto* base = static_cast<uint8_t*>(memory);
    uint8_t* copy = base + SkeletonRound16(sizeof(anmSkeletonData));
    // The joint flags are changed below, and that must happen in a copy and not in the caller's
    // bytes.
    std::memcpy(copy, bytes, length);
    const auto h = SkeletonLoad<anmSkeletonDataHeader>(copy);
    auto* parents = reinterpret_cast<int16_t*>(copy + SkeletonRound16(length));
    auto* data = new (base) anmSkeletonData{};
    data->joints = reinterpret_cast<const anmJointRecord*>(copy + h.jointsOffset);
    data->names = reinterpret_cast<const uint64_t*>(copy + h.namesOffset);
    for (uint32_t i = 0; i < h.jointCount; ++i) parents[i] = data->joints[i].parent;
    // The root joint's billboard bits reach every joint of its subtrees, each joint passing its
    // own on to its children (parents come first, so one pass in index order).
    auto* records = reinterpret_cast<anmJointRecord*>(copy + h.jointsOffset);
    bool inside[kAnmSkeletonMaxJoints] = {};
    inside[h.rootJoint] = true;
    // Descendants have higher indices than the root joint, so the joints before it need no visit
    // and stay marked as outside. A joint outside the subtree keeps just its own flags.
    for (uint32_t i = uint32_t(h.rootJoint) + 1; i < h.jointCount; ++i) {
        inside[i] = inside[records[i].parent];
        if (inside[i]) records[i].flags |= records[records[i].parent].flags & kAnmJointBillboard;
    }
    data->parents = parents;
    data->rig = h.rigOffset != 0 ? copy + h.rigOffset : nullptr;
    data->rigBytes = h.rigBytes;
    data->flags = h.flags;
    data->jointCount = h.jointCount;
    data->rootJoint = h.rootJoint;
    return data;
}

// The one entry that checks first. A null result with why left untouched means the allocation
// failed, not that the description was refused.
const anmSkeletonData* anmSkeletonData_Bind(const void* bytes, uint32_t length, const char** why) {
    const char* reason = "";
    if (!anmSkeletonData_Check(bytes, length, &reason)) {
        tb::DebugPrintf("anmSkeleton: a skeleton description is refused: %s\n", reason);
        if (why != nullptr) *why = reason;
        return nullptr;
    }
    void* memory = ExternalFileLoader_AllocKept(anmSkeletonData_BoundBytes(bytes, length), 16);
    if (memory == nullptr) return nullptr;
    return anmSkeletonData_BindInto(memory, bytes, length);
}

// --- construction, binding, release -------------------------------------------------------

anmSkeletonDataLayout anmSkeleton_GetDataLayout(uint32_t jointCount, bool skinning) {
    // One block holds the visibility bytes and, as needed, the skinning descriptors, the matrices
    // of a one-joint skeleton and the skinning rows. One joint with skinning gives descriptors at
    // 16, matrices at 240 and rows at 368. Create and AllocateMatrices must ask with the same
    // arguments to get the same offsets.
    anmSkeletonDataLayout l{};
    l.visibilityBytes = SkeletonRound16(jointCount);
    uint32_t at = l.visibilityBytes;
    if (skinning) {
        l.skinningDescriptors = at;
        at += 224;
    }
    // 128 bytes are one local and one world matrix, which spares a one-joint skeleton a second
    // allocation.
    if (jointCount == 1) {
        l.singleMatrices = at;
        at += 128;
    }
    if (skinning) {
        l.skinningData = at;
        at += jointCount * uint32_t(kAnmSkinningBuffers * kAnmSkinningRowBytes);
    }
    l.total = SkeletonRound16(at);
    return l;
}

void anmSkeleton_SetSkinningOps(const anmSkinningOps* ops) {
    // The table is copied, so the caller's need not live on; null turns skinning off for skeletons
    // made later.
    g_skinning = ops != nullptr ? *ops : anmSkinningOps{};
}

namespace {

// Gives back the records only; the descriptors and rows belong to the visibility block. It also
// works on a set that was only partly made, because empty slots are skipped.
void ReleaseSkinning(anmSkeleton* s) {
    for (anmSkinningBuffer*& b : s->skinning) {
        if (b != nullptr && b->record != nullptr && g_skinning.release != nullptr)
            g_skinning.release(b->record);
        b = nullptr;
    }
}

bool CreateSkinning(anmSkeleton* s, const anmSkeletonDataLayout& layout) {
    if (g_skinning.create == nullptr) return false;
    const uint32_t bytes = uint32_t(s->jointCount) * kAnmSkinningRowBytes;
    for (uint32_t i = 0; i < kAnmSkinningBuffers; ++i) {
        // Descriptors and rows are addressed from visibility, so that pointer must be set before
        // this runs and its block must outlive the records.
        auto* d = reinterpret_cast<anmSkinningBuffer*>(s->visibility + layout.skinningDescriptors) + i;
        std::memset(static_cast<void*>(d), 0, sizeof *d);
        d->data = s->visibility + layout.skinningData + i * bytes;
        d->size = bytes;
        d->stride = kAnmSkinningRowBytes;
        d->creationFlags = 0x70100;
        d->record = g_skinning.create(d->data, bytes, kAnmSkinningRowBytes);
        // Stored before the record is tested, so that the release on failure clears this slot
        // along with the earlier ones.
        s->skinning[i] = d;
        if (d->record == nullptr) {
            // A skeleton keeps all three or none.
            ReleaseSkinning(s);
            return false;
        }
    }
    return true;
}

} // namespace

// Builds the skeleton in the caller's memory and keeps pointers into data, which must outlive it.
// On failure the memory remains the caller's.
anmSkeleton* anmSkeleton_Create(void* memory, goGameObject* owner, const anmSkeletonData* data,
                                MemPool* jointDataPool) {
    if (memory == nullptr || data == nullptr) return nullptr;
    auto* s = new (memory) anmSkeleton;
    s->owner = owner;
    s->description = data;
    s->hierarchy = data->joints;
    s->rig = data->rig;
    s->jointNameHashes = data->names;
    s->jointCount = data->jointCount;
    s->rootJoint = uint16_t(data->rootJoint);
    s->parents = data->parents;
    s->bindPose = data->BindPose();
    if ((data->flags & kAnmSkeletonDataRebuildVisibility) != 0) s->flags |= kAnmSkeletonRebuildVisibility;
    const bool skinning = (data->flags & kAnmSkeletonDataSkinning) != 0;
    if (skinning) s->flags |= kAnmSkeletonSkinning;
    s->zeroJoint = s->FindJointByHash(StringHash64NoCase("zeroJoint"));
    const anmSkeletonDataLayout layout = anmSkeleton_GetDataLayout(s->jointCount, skinning);
    void* block = nullptr;
    // The pool is used only when its blocks are exactly the size needed. Another joint count or an
    // empty pool falls back to the heap.
    if (jointDataPool != nullptr && jointDataPool->blockSize == layout.total) {
        block = Mem_PoolAlloc(jointDataPool);
        // dataPool is set only when the block came from the pool, because anmSkeleton_Destroy
        // picks the matching free by it.
        if (block != nullptr) s->dataPool = jointDataPool;
    }
    if (block == nullptr) block = Mem_Alloc(layout.total, 16);
    if (block == nullptr) {
        s->~anmSkeleton();
        return nullptr;
    }
    // Zeroed before the visibility bytes are set and the skinning descriptors are built in the
    // same block.
    std::memset(block, 0, layout.total);
    s->visibility = static_cast<uint8_t*>(block);
    std::memset(s->visibility, kAnmJointEnabledBits, s->jointCount);
    // One flag for the whole skeleton, so that ComputeWorldMatrices asks for the camera only when
    // some joint needs it.
    for (uint32_t j = 0; j < s->jointCount; ++j)
        if ((s->hierarchy[j].flags & kAnmJointBillboard) != 0) s->flags |= kAnmSkeletonBillboards;
    // Three uploads, one for each buffer that UploadSkinning rotates through. If the buffers
    // cannot be made, the skeleton is still returned, without them.
    if (skinning && CreateSkinning(s, layout)) s->uploadFrames = 3;
    return s;
}

// Ends the skeleton's life without freeing the memory it stands in, which came from the caller of
// anmSkeleton_Create.
void anmSkeleton_Destroy(anmSkeleton* s) {
    if (s == nullptr) return;
    // The records were made over rows inside the visibility block, so they go before that block
    // does.
    ReleaseSkinning(s);
    // The matrices of a one-joint skeleton lie inside the visibility block and must not be freed
    // on their own.
    if ((s->flags & kAnmSkeletonOwnMatrices) != 0 && s->jointCount > 1) Mem_Free(s->matrices);
    s->matrices = nullptr;
    if (s->visibility != nullptr) {
        if (s->dataPool != nullptr)
            Mem_PoolFree(s->dataPool, s->visibility);
        else
            Mem_Free(s->visibility);
    }
    s->visibility = nullptr;
    s->~anmSkeleton();
}

void anmSkeleton_AllocateMatrices(anmSkeleton* s) {
    s->flags |= kAnmSkeletonOwnMatrices;
    if (s->jointCount == 1) {
        const anmSkeletonDataLayout l = anmSkeleton_GetDataLayout(1, (s->flags & kAnmSkeletonSkinning) != 0);
        s->matrices = reinterpret_cast<Mat44*>(s->visibility + l.singleMatrices);
        return;
    }
    // A local and a world matrix for each joint, 64 bytes each.
    s->matrices = static_cast<Mat44*>(Mem_Alloc(128u * s->jointCount, 16));
    if (s->matrices == nullptr) {
        // With the flag cleared anmSkeleton_Destroy has nothing to free, and the methods that need
        // matrices return early on the null pointer.
        s->flags &= ~kAnmSkeletonOwnMatrices;
        return;
    }
    for (uint32_t j = 0; j < 2u * s->jointCount; ++j) s->matrices[j] = Mat44_Identity();
}

// The buffer needs room for a local and a world matrix a joint. Set before anmSkeleton_Init it
// stays the caller's: Init allocates only when there is none, and Destroy frees only what carries
// the own-matrices flag.
void anmSkeleton_SetMatrixBuffer(anmSkeleton* s, Mat44* matrices) {
    s->matrices = matrices;
}

void anmSkeleton_BindToClient(anmSkeleton* s, anmClient* client) {
    bool matrixArray = false;
    anmForEachChild(&client->root, [&](anmNode* node) {
        if (!node->IsDataAnimator()) return;
        auto* animator = static_cast<anmDataAnimator*>(node);
        // Animators of other kinds are left unbound. Only the first of the two kinds handled here
        // sets the matrix-array flag below.
        if (animator->animatorKind == 0) {
            anmClient_BindMatrixArray(animator, s);
            matrixArray = true;
        } else if (animator->animatorKind == 8) {
            anmClient_BindVisibility(animator, s);
        }
    });
    client->MarkClothRestart();
    s->flags |= kAnmSkeletonBound;
    if (matrixArray) s->flags |= kAnmSkeletonMatrixArray;
}

void anmSkeleton_Init(anmSkeleton* s, anmClient* client) {
    if (s == nullptr) return;
    if (client != nullptr) {
        anmSkeleton_BindToClient(s, client);
        ScopedHeap heap(client->PackageHeap());
        client->ResetTree();
    }
    // The matrices must exist before the reset below writes the bind pose into them; a buffer that
    // was handed in earlier is kept.
    if (s->matrices == nullptr) anmSkeleton_AllocateMatrices(s);
    s->ResetToBindPose();
}

// --- world matrices and the cache ---------------------------------------------------------

int32_t anmSkeleton::Parent(int32_t joint) const {
    // -1 stands both for no parent and for a joint out of range, which ends the loops that climb
    // the chain.
    if (joint < 0 || joint >= jointCount) return -1;
    return hierarchy != nullptr ? hierarchy[joint].parent : (parents != nullptr ? parents[joint] : -1);
}

void anmSkeleton::GetModelWorldMatrix(Mat44* out) const {
    if (owner != nullptr) {
        owner->GetModelWorldMatrix(out, Thread_IsMainThread());
        return;
    }
    GetRootOffsetMatrix(out);
}

// Says whether the world matrices still fit the pose and the owner's transform. A waiting pose or
// a stamp of 0 means no; a stamp equal to the global generation means yes without asking the node.
bool anmSkeleton::IsWorldCacheCurrent() {
    if ((posePending.load(std::memory_order_acquire) & kAnmSkeletonPosePending) != 0) return false;
    uint64_t stamp = worldStamp.load(std::memory_order_acquire);
    if (stamp == 0) return false;
    const uint64_t generation = TransformGeneration_Read();
    if (stamp == generation) return true;
    // The generation moves on when any transform changes, so an older stamp may still be good;
    // only the owner's node can tell. Without an owner there is nothing to ask and the cache
    // counts as old.
    if (owner == nullptr || !owner->transform.node.IsCacheValid(stamp)) return false;
    // Raises the stamp so that the next call takes the quick way: at stamp 40 and generation 57
    // with the node unchanged, it becomes 57. A failed exchange reloads the stamp, so the loop
    // stops once another thread has stored as much or more.
    while (stamp < generation &&
           !worldStamp.compare_exchange_weak(stamp, generation, std::memory_order_acq_rel)) {
    }
    return true;
}

// The stamp is never lowered here, so a slower thread cannot undo a newer one. Skinned skeletons
// are also set to upload again.
void anmSkeleton::RaiseStamp(uint64_t generation) {
    uint64_t stamp = worldStamp.load(std::memory_order_acquire);
    while (stamp < generation &&
           !worldStamp.compare_exchange_weak(stamp, generation, std::memory_order_acq_rel)) {
    }
    uploadFrames = skinning[0] != nullptr ? 3 : 0;
}

// One forward pass, which works because a parent comes before its children. The local matrix of
// joint 0 is not used: its world matrix is root itself.
void anmSkeleton::ComputeWorldMatrices(const Mat44* locals, const Mat44& root, bool allJoints) {
    Mat44* worlds = Worlds();
    if (worlds == nullptr || locals == nullptr) return;
    worlds[0] = root;
    uploadFrames = skinning[0] != nullptr ? 3 : 0;
    const int32_t first = hierarchy != nullptr ? hierarchy[0].firstChild : (jointCount > 1 ? 1 : -1);
    if (first < 0) return;
    const bool every = allJoints || (flags & kAnmSkeletonAllJoints) != 0;
    const Mat44* view = nullptr;
    Mat44 camera;
    // When no camera is available, view stays null and billboard joints keep their animated
    // orientation.
    if ((flags & kAnmSkeletonBillboards) != 0 && anmSeam_CurrentViewCamera(&camera)) view = &camera;
    for (int32_t i = first; i < jointCount; ++i) {
        const int32_t p = Parent(i);
        if (p < 0 || (!every && !IsJointVisible(i))) continue; // a skipped joint keeps its matrix
        Mat44 m;
        Mat44::Mul(locals[i], m, worlds[p]);
        if (view != nullptr && hierarchy != nullptr && (hierarchy[i].flags & kAnmJointBillboard) != 0) {
            // The length of the first row is taken as the joint's scale and put back after its
            // axes are replaced. The position in row 3 is left alone.
            const float s = Vec4_GetX(Vec4_Length3(m.r[0]));
            if ((hierarchy[i].flags & kAnmJointCameraAligned) != 0)
                for (int r = 0; r < 3; ++r) m.r[r] = Vec4_Scale(view->r[r], s);
            if ((hierarchy[i].flags & kAnmJointFaceCamera) != 0) {
                const Vec4 toCamera = Vec4_MaskXYZ(Vec4_Sub(view->r[3], m.r[3]));
                // The first axis is made perpendicular to both the second axis and the direction
                // to the camera. With the second axis at (0, 1, 0) and the camera along (0, 0, 1)
                // it becomes (1, 0, 0).
                m.r[0] = Vec4_MaskXYZ(Vec4_Cross3(m.r[1], toCamera));
                Mat44 o;
                Mat44_Orthonormalize(&o, m);
                for (int r = 0; r < 3; ++r) m.r[r] = Vec4_Scale(o.r[r], s);
            }
        }
        worlds[i] = m;
    }
}

void anmSkeleton::UpdateWorldMatrices(bool allJoints, bool force) {
    if (matrices == nullptr) return;
    if (!force && IsWorldCacheCurrent()) return;
    // Read before the work starts. If a transform changes meanwhile, the stamp ends up older than
    // the generation, and the next check looks at the node again.
    const uint64_t generation = TransformGeneration_Read();
    Mat44 model;
    GetModelWorldMatrix(&model);
    // A root joint without children needs no pass over the joints; it takes the model matrix
    // directly.
    const int32_t rootChild = hierarchy != nullptr ? hierarchy[rootJoint].firstChild : -1;
    if (rootChild < 0)
        Worlds()[rootJoint] = model;
    else
        ComputeWorldMatrices(Locals(), model, allJoints);
    RaiseStamp(generation);
    // Comes after the stamp, so that the transfer finds the cache current and reads it instead of
    // climbing the chain for each joint.
    if (poseLinkTable != nullptr) TransferPoseToAttachments();
}

void anmSkeleton::UpdateWorldMatricesFromBindPose() {
    if (matrices == nullptr) return;
    const uint64_t generation = TransformGeneration_Read();
    Mat44 model;
    GetModelWorldMatrix(&model);
    if (bindPose != nullptr) {
        // The bind pose goes straight in as the locals, so the skeleton's own local matrices keep
        // their pose.
        ComputeWorldMatrices(bindPose, model, false);
    } else {
        // Without a rig the bind pose is the identity.
        for (int32_t j = 0; j < jointCount; ++j) Locals()[j] = Mat44_Identity();
        ComputeWorldMatrices(Locals(), model, false);
    }
    RaiseStamp(generation);
}

// Rebuilds what lies below the joint but not the joint itself, whose world matrix must already be
// right. The stamp is left to the caller.
void anmSkeleton::UpdateSubtreeWorldMatrices(int32_t joint) {
    if (matrices == nullptr || hierarchy == nullptr || joint < 0 || joint >= jointCount) return;
    // Breadth first over the child links: every joint enters the queue once, so its size is the
    // joint count (at most 2048).
    int16_t queue[kAnmSkeletonMaxJoints];
    uint32_t head = 0, tail = 0;
    const bool every = (flags & kAnmSkeletonAllJoints) != 0;
    for (int32_t c = hierarchy[joint].firstChild; c >= 0 && tail < jointCount; c = hierarchy[c].nextSibling)
        queue[tail++] = int16_t(c);
    Mat44* worlds = Worlds();
    while (head < tail) {
        const int32_t j = queue[head++];
        // Breadth-first order means that the parent's turn comes before its children's, so a
        // visible parent has its new matrix by now.
        if (every || IsJointVisible(j)) Mat44::Mul(Locals()[j], worlds[j], worlds[Parent(j)]);
        for (int32_t c = hierarchy[j].firstChild; c >= 0 && tail < jointCount; c = hierarchy[c].nextSibling)
            queue[tail++] = int16_t(c);
    }
}

void anmSkeleton::ComputeJointModelMatrix(Mat44* out, int32_t joint) {
    *out = Mat44_Identity();
    if (matrices == nullptr) return;
    // Multiplies upward from the joint: for the chain 0, 1, 4 the result is local 4 times local 1.
    // Joint 0 is left out, as it is in ComputeWorldMatrices.
    for (int32_t j = joint; j > 0 && j < jointCount; j = Parent(j)) Mat44::Mul(*out, *out, Locals()[j]);
}

void anmSkeleton::ComputeJointWorldMatrix(Mat44* out, int32_t joint) {
    Mat44 model;
    GetModelWorldMatrix(&model);
    // Joint 0, an index out of range and a skeleton without matrices all answer with the model
    // matrix.
    if (joint <= 0 || joint >= jointCount || matrices == nullptr) {
        *out = model;
        return;
    }
    Mat44 chain;
    // Built from the local matrices alone, so it is right even when the cache is old, but
    // billboard joints do not turn to the camera here.
    ComputeJointModelMatrix(&chain, joint);
    Mat44::Mul(chain, *out, model);
}

void anmSkeleton::ComputeJointRelativeMatrix(Mat44* out, int32_t joint) {
    *out = Mat44_Identity();
    if (matrices == nullptr) return;
    // Stops before the root joint, whose own matrix is not included. For a joint that is not below
    // the root the climb goes on to joint 0 and includes it.
    for (int32_t j = joint; j >= 0 && j < jointCount && j != rootJoint; j = Parent(j))
        Mat44::Mul(*out, *out, Locals()[j]);
}

void anmSkeleton::ComputeBindPoseMatrix(Mat44* out, int32_t joint) {
    const Mat44 bind0 = anmSkeleton_BindPose(this, 0);
    *out = bind0;
    for (int32_t j = joint; j > 0 && j < jointCount; j = Parent(j)) {
        const Mat44 b = anmSkeleton_BindPose(this, j);
        Mat44::Mul(*out, *out, b);
    }
}

// Reads the cache when it is current and otherwise climbs the chain for this one joint, without
// rebuilding the cache.
void anmSkeleton::GetJointWorldMatrix(Mat44* out, int32_t joint) {
    if (joint >= 0 && joint < jointCount && matrices != nullptr && IsWorldCacheCurrent()) {
        *out = Worlds()[joint];
        return;
    }
    ComputeJointWorldMatrix(out, joint);
}

// Brings the whole cache up to date first. The pointer leads into the skeleton's own matrices, so
// later updates change what it shows; a joint out of range gives null, not the model matrix.
const Mat44* anmSkeleton::GetJointWorldMatrixPtr(int32_t joint) {
    UpdateWorldMatrices(false, false);
    if (matrices == nullptr || joint < 0 || joint >= jointCount) return nullptr;
    return &Worlds()[joint];
}

// Sets the world matrix and derives the local one that leads to it. World matrices further down
// are not touched; UpdateSubtreeWorldMatrices brings them along.
void anmSkeleton::SetJointWorldMatrix(int32_t joint, const Mat44& matrix) {
    if (matrices == nullptr || joint < 0 || joint >= jointCount) return;
    Worlds()[joint] = matrix;
    const int32_t p = Parent(joint);
    Mat44 parentWorld;
    if (p < 0) {
        GetModelWorldMatrix(&parentWorld);
    } else if (IsWorldCacheCurrent()) {
        // The cached parent matrix is used only while it is current; otherwise the parent is
        // worked out from the locals.
        parentWorld = Worlds()[p];
    } else {
        ComputeJointWorldMatrix(&parentWorld, p);
    }
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, parentWorld);
    // World is local times parent, so local is world times the parent's inverse. With the parent
    // at x = 10 and the joint wanted at x = 13, both unrotated and unscaled, the local x is 3.
    Mat44::Mul(matrix, Locals()[joint], inverse);
    uploadFrames = skinning[0] != nullptr ? 3 : 0;
}

// The local matrix keeps its old value, so the next full pass over the joints replaces what is set
// here if the joint is visible.
void anmSkeleton::SetJointWorldMatrixOnly(int32_t joint, const Mat44& matrix) {
    if (matrices == nullptr || joint < 0 || joint >= jointCount) return;
    Worlds()[joint] = matrix;
    uploadFrames = skinning[0] != nullptr ? 3 : 0;
}

void anmSkeleton::SetRootWorldMatrix(int32_t joint, const Mat44& matrix, int32_t mode) {
    (void)mode;
    SetJointWorldMatrix(joint, matrix);
}

void anmSkeleton::FinishRootPlacement() {
    if (rig == nullptr) return;
    // The children are rebuilt before the stamp is raised; the other way round, a reader could
    // take old matrices for current ones.
    UpdateSubtreeWorldMatrices(rootJoint);
    MarkWorldCurrent();
}

// Both sources need one matrix for each joint and must not overlap the destination. Neither the
// stamp nor the upload count changes, so callers mark the cache themselves.
void anmSkeleton::CopyMatrices(const Mat44* locals, const Mat44* worlds) {
    if (matrices == nullptr) return;
    std::memcpy(static_cast<void*>(Locals()), locals, 64ull * jointCount);
    std::memcpy(static_cast<void*>(Worlds()), worlds, 64ull * jointCount);
}

void anmSkeleton::GetJointLocalMatrix(Mat44* out, int32_t joint) const {
    *out = matrices != nullptr && joint >= 0 && joint < jointCount ? matrices[joint] : Mat44_Identity();
}

// Only the local matrix changes. The world matrices follow at the next update that finds the cache
// old, which MarkWorldDirty brings about.
void anmSkeleton::SetJointLocalMatrix(int32_t joint, const Mat44& matrix) {
    if (matrices != nullptr && joint >= 0 && joint < jointCount) matrices[joint] = matrix;
}

void anmSkeleton::MarkWorldDirty() {
    const uint64_t before = TransformGeneration_Read();
    TransformGeneration_Advance();
    // The owner's node takes the change under its own lock: readers on other threads hold it.
    if (owner != nullptr) owner->transform.node.MarkChanged();
    // The stamp is set to the generation from before the advance. At generation 57 it becomes 57
    // while the global number is already higher, so the quick test fails and the node, marked as
    // changed, has to answer.
    worldStamp.exchange(before, std::memory_order_acq_rel);
}

void anmSkeleton::MarkWorldDirtyNoLock() {
    // Despite the name it takes the same path, so the owner's node is marked here too.
    MarkWorldDirty();
}

void anmSkeleton_MarkWorldDirtyNoLock(anmSkeleton* skeleton) {
    skeleton->MarkWorldDirtyNoLock();
}

// For callers that have written the world matrices themselves, as FinishRootPlacement does. It
// also arms the skinning upload through RaiseStamp.
void anmSkeleton::MarkWorldCurrent() {
    // The owner's node is unchanged: the cache stands at the new generation.
    RaiseStamp(TransformGeneration_Advance());
}

void anmSkeleton::ResetToBindPose() {
    // Visibility goes back to its start even when there are no matrices yet.
    ResetVisibility();
    if (matrices != nullptr)
        for (int32_t j = 0; j < jointCount; ++j) Locals()[j] = anmSkeleton_BindPose(this, j);
    // The same steps as in MarkWorldDirty: old generation, advance, mark the node, then the stamp.
    const uint64_t before = TransformGeneration_Read();
    TransformGeneration_Advance();
    if (owner != nullptr) owner->transform.node.MarkChanged();
    worldStamp.store(before, std::memory_order_release);
}

// Fills out with one matrix a joint, from the locals and the given root and without the world
// cache. Without matrices, out is left as it was.
void anmSkeleton::ComputeSkinningMatrices(Mat44* out, const Mat44& root) const {
    if (matrices == nullptr) return;
    const Mat44* locals = matrices;
    out[0] = root;
    for (int32_t i = 1; i < jointCount; ++i) {
        const int32_t p = Parent(i);
        Mat44::Mul(locals[i], out[i], p >= 0 ? out[p] : root);
    }
    const anmSkeletonData* d = description;
    const Mat44* inverse = d != nullptr ? d->InverseBinds() : nullptr;
    if (inverse == nullptr) return;
    // Needs a pass of its own: while the first one runs, children still read their parent's plain
    // world matrix from out. Without inverse binds the plain matrices are the result.
    for (int32_t i = 0; i < jointCount; ++i) Mat44::Mul(inverse[i], out[i], out[i]);
}

void anmSkeleton::UploadSkinning(const Mat44* world, const Mat44* previous) {
    if (uploadFrames == 0 || skinning[0] == nullptr) return;
    // The oldest buffer becomes the current one.
    anmSkinningBuffer* oldest = skinning[2];
    // Buffers A, B, C in slots 0, 1, 2 become C, A, B. The buffer written longest ago is
    // overwritten, and last time's moves to slot 1.
    skinning[2] = skinning[1];
    skinning[1] = skinning[0];
    skinning[0] = oldest;
    const auto write = [this](anmSkinningBuffer* b, const Mat44* m) {
        auto* rows = static_cast<float*>(b->data);
        for (int32_t j = 0; j < jointCount; ++j) {
            // 3x4 rows: the transpose of the matrix's first three columns.
            const Mat44 t = Mat44_Transpose(m[j]);
            // Twelve floats a joint: row 1 of joint 2 starts at float 24 + 4 = 28.
            for (int r = 0; r < 3; ++r) Vec4_Store(t.r[r], rows + 12 * j + 4 * r);
        }
        if (g_skinning.queueUpload != nullptr) g_skinning.queueUpload(b->record);
    };
    write(skinning[0], world);
    // Slot 1 holds what the last upload wrote; it is replaced only when the caller gives the
    // earlier matrices.
    if (previous != nullptr) write(skinning[1], previous);
    // After three uploads without a change each buffer has been written in turn, and calls return
    // early until something arms the count again.
    --uploadFrames;
}

// --- root motion --------------------------------------------------------------------------

void anmSkeleton::ExtractZeroJoint() {
    if (zeroJoint < 0 || matrices == nullptr) return;
    rootMotion = Locals()[zeroJoint];
    // The motion now lives in rootMotion alone. Left in the pose as well, it would move the joints
    // once here and again through the owner in ApplyRootMotion.
    Locals()[zeroJoint] = Mat44_Identity();
}

void anmSkeleton::ApplyRootMotion() {
    if (owner == nullptr) return;
    Mat44 moved;
    // The motion is applied in the owner's own frame. An unrotated owner at x = 5 with a motion of
    // 2 along z ends at (5, 0, 2); a rotated one moves along its own axes.
    Mat44::Mul(rootMotion, moved, owner->transform.local);
    // Made orthonormal at each step, since the product feeds into the next one and rounding errors
    // would otherwise add up.
    Mat44_Orthonormalize(&owner->transform.local, moved);
    TransformGeneration_Advance();
    owner->transform.node.MarkChanged();
    MarkWorldDirty();
    // The mark above made the cache old, so this rebuilds at once without being forced.
    UpdateWorldMatrices(false, false);
}

// --- small accessors ----------------------------------------------------------------------

Mat44 anmSkeleton_BindPose(const anmSkeleton* skeleton, int32_t joint) {
    // The joint's range is not tested; the caller must keep it below the joint count. Without a
    // bind pose each joint gets the identity.
    return skeleton->bindPose != nullptr ? skeleton->bindPose[joint] : Mat44_Identity();
}

int32_t anmSkeleton_FindJoint(const anmSkeleton* skeleton, const char* name) {
    return skeleton != nullptr ? skeleton->FindJointByHash(StringHash64NoCase(name)) : -1;
}

bool Joint_IsEnabled(const anmSkeleton* skeleton, int32_t joint) {
    // The flag switches all joints off together, whatever their own visibility bytes say.
    if (skeleton == nullptr || (skeleton->flags & kAnmSkeletonJointsDisabled) != 0) return false;
    if (skeleton->visibility == nullptr || joint < 0 || joint >= skeleton->jointCount) return false;
    return Joint_IsEnabled(skeleton->visibility[joint]);
}

// --- attachment pose transfer ---------------------------------------------------------------

namespace {

// A pose-link table is a 32-bit count, then entries of 8 bytes (offset, key, pair count), then the
// pairs of 8 bytes that the offsets lead to.
constexpr uint32_t kPoseLinkHeaderBytes = 4;
constexpr uint32_t kPoseLinkEntryBytes = 8;
constexpr uint32_t kPoseLinkPairBytes = 8;

template <class T> T PoseLinkLoad(const uint8_t* table, uint64_t at) {
    T v;
    std::memcpy(&v, table + at, sizeof v);
    return v;
}

struct PoseLinkEntry {
    // Kept in 64 bits, so that adding a 32-bit offset from the data cannot wrap round.
    uint64_t pairs; // from the table's start
    uint16_t key;
    uint16_t pairCount;
};

PoseLinkEntry PoseLinkEntryAt(const uint8_t* table, uint32_t index) {
    // An entry's offset counts from the entry itself. Entry 2 starts at byte 4 + 16 = 20, so an
    // offset of 100 puts its pairs at byte 120.
    const uint64_t at = kPoseLinkHeaderBytes + uint64_t(kPoseLinkEntryBytes) * index;
    return {at + PoseLinkLoad<uint32_t>(table, at), PoseLinkLoad<uint16_t>(table, at + 4),
            PoseLinkLoad<uint16_t>(table, at + 6)};
}

} // namespace

bool anmSkeleton_CheckPoseLinkTable(const void* table, uint32_t bytes, const char** why) {
    auto fail = [why](const char* text) {
        if (why != nullptr) *why = text;
        return false;
    };
    if (table == nullptr) return fail("no pose-link table");
    if (bytes < kPoseLinkHeaderBytes) return fail("pose-link table shorter than its count");
    const auto* t = static_cast<const uint8_t*>(table);
    const uint32_t count = PoseLinkLoad<uint32_t>(t, 0);
    // The whole entry list must fit before an entry is read: three entries need 28 bytes.
    if (kPoseLinkHeaderBytes + uint64_t(kPoseLinkEntryBytes) * count > bytes)
        return fail("pose-link entries outside the table");
    for (uint32_t i = 0; i < count; ++i) {
        const PoseLinkEntry e = PoseLinkEntryAt(t, i);
        // Only the extent of the pairs is tested here. The joint numbers in them depend on two
        // skeletons and are tested in TransferPoseToAttachments.
        if (e.pairs + uint64_t(kPoseLinkPairBytes) * e.pairCount > bytes)
            return fail("pose-link pairs outside the table");
    }
    return true;
}

bool anmSkeleton_SetPoseLinkTable(anmSkeleton* skeleton, const void* table, uint32_t bytes) {
    if (skeleton == nullptr) return false;
    // The old table goes first, so a refused one leaves the skeleton with none. Passing null is
    // the way to clear it and counts as success.
    skeleton->poseLinkTable = nullptr;
    skeleton->poseLinkTableBytes = 0;
    if (table == nullptr) return true;
    const char* why = "";
    if (!anmSkeleton_CheckPoseLinkTable(table, bytes, &why)) {
        anmLogOnce(table, why);
        return false;
    }
    // Only the pointer is kept, so the table must outlive its use here.
    skeleton->poseLinkTable = table;
    skeleton->poseLinkTableBytes = bytes;
    return true;
}

void anmSkeleton::TransferPoseToAttachments() {
    if (poseLinkTable == nullptr || owner == nullptr || matrices == nullptr) return;
    // The table is package data: a table set around the check is held to it here as well.
    const char* why = "";
    if (!anmSkeleton_CheckPoseLinkTable(poseLinkTable, poseLinkTableBytes, &why)) {
        anmLogOnce(poseLinkTable, why);
        return;
    }
    const auto* table = static_cast<const uint8_t*>(poseLinkTable);
    const uint32_t entryCount = PoseLinkLoad<uint32_t>(table, 0);
    anmClient* ownClient = GetOwnerClient();
    anmMatrixArray* ownArray = ownClient != nullptr ? ownClient->MatrixArray() : nullptr;

    goClientIterator it;
    for (goClientIterator::StartForObject(&it, owner); it.Current() != nullptr; it.Next()) {
        goClient* client = it.Current();
        // The owner itself can turn up in the walk and must be passed over, or the skeleton would
        // write its pose onto itself.
        if (!client->IsGameObject() || client == owner) continue;
        auto* attached = static_cast<goGameObject*>(client);
        uint16_t key = 0;
        const int16_t* remap = nullptr;
        uint32_t remapCount = 0;
        // Key 0 means that the attachment is not linked.
        if (!anmSeam_AttachmentPoseLink(attached, &key, &remap, &remapCount) || key == 0) continue;
        int64_t found = -1;
        // The first entry with the key is taken; later ones with the same key have no effect.
        for (uint32_t i = 0; i < entryCount && found < 0; ++i)
            if (PoseLinkEntryAt(table, i).key == key) found = i;
        if (found < 0) continue;
        const PoseLinkEntry entry = PoseLinkEntryAt(table, uint32_t(found));
        anmSkeleton* target = attached->skeleton;

        // Done before the test for matrices, so an attachment without any still receives the float
        // channels.
        if (target != nullptr && ownArray != nullptr) {
            anmClient* theirClient = target->GetOwnerClient();
            if (anmMatrixArray* theirArray = theirClient != nullptr ? theirClient->MatrixArray() : nullptr)
                theirArray->CopyFloatChannelsFrom(ownArray);
        }
        if (target == nullptr || target->matrices == nullptr) continue;

        const uint64_t generation = TransformGeneration_Read();
        for (uint32_t p = 0; p < entry.pairCount; ++p) {
            const uint64_t at = entry.pairs + uint64_t(kPoseLinkPairBytes) * p;
            // The pair's fields are read from bytes 2, 4 and 6; its first two bytes are not used
            // here.
            const int16_t sourceJoint = PoseLinkLoad<int16_t>(table, at + 2);
            const int16_t sourceIndex = PoseLinkLoad<int16_t>(table, at + 4);
            const int16_t slot = PoseLinkLoad<int16_t>(table, at + 6);
            // Indices from the table and the remap name joints of two skeletons: each is held
            // to its own.
            if (slot < 0 || remap == nullptr || uint32_t(slot) >= remapCount) continue;
            const int16_t joint = remap[slot];
            if (joint < 0 || joint >= target->jointCount) continue;
            if (sourceIndex < 0 || sourceIndex >= jointCount) continue;
            // A negative source joint means that the local matrix is taken over unchanged, with no
            // frame to convert from.
            if (sourceJoint < 0) {
                target->Locals()[joint] = Locals()[sourceIndex];
                continue;
            }
            if (sourceJoint >= jointCount) continue;
            Mat44 w;
            GetJointWorldMatrix(&w, sourceJoint);
            // A first axis shorter than about 0.01 (its square below 0.0001) makes the matrix
            // useless to invert. This ends the entry's remaining pairs; those already written
            // stay, and the target is still marked below.
            if (Vec4_GetX(Vec4_Dot3(w.r[0], w.r[0])) < 0.0001f) break;
            Mat44 inverse;
            Mat44_InverseAffine(&inverse, w);
            // Expresses one source joint in the frame of another: with both unrotated and
            // unscaled, at x = 7 and x = 5, the target's local x is 2.
            Mat44::Mul(Worlds()[sourceIndex], target->Locals()[joint], inverse);
        }
        TransformGeneration_Advance();
        attached->transform.node.MarkChanged();
        // Stamped with the generation from before the writes, as in MarkWorldDirty, so the
        // attachment rebuilds its own world matrices when they are next needed.
        target->worldStamp.store(generation, std::memory_order_release);
    }
}
