// The skeleton's visibility, variants, material swaps and joint queries.
#include "anim/anm_skeleton.h"

#include "anim/anm_client.h"
#include "anim/anm_seams.h"
#include "core/text/string_hash.h"
#include "core/threads/lock_rank.h"
#include "core/threads/spin_lock.h"
#include "gameobjects/go_game_object.h"

#include <cmath>

namespace {

// Gathering an owner's recorded material swaps reads a table shared by every skeleton.
constinit sysSpinLock g_materialSwapLock = 0;

} // namespace

// A missing visibility array or an index out of range counts as hidden, so the -1 of a failed
// joint lookup can be passed in.
bool anmSkeleton::IsJointVisible(int32_t joint) const {
    return visibility != nullptr && joint >= 0 && joint < jointCount && Joint_IsEnabled(visibility[joint]);
}

// Recomputes the chain bit, which records whether a joint's parent is visible. Each joint reads
// its parent's finished state, so parents must be handled before children. The other bits are left
// alone, so callers change those first and propagate afterwards.
void anmSkeleton::PropagateJointVisibility(int32_t joint) {
    if (visibility == nullptr || joint < 0 || joint >= jointCount) return;
    const auto set = [this](int32_t j) {
        const int32_t p = Parent(j);
        if (p < 0 || IsJointVisible(p))
            visibility[j] |= kAnmJointChainVisible;
        else
            visibility[j] &= uint8_t(~kAnmJointChainVisible);
    };
    if (hierarchy == nullptr) {
        // Parents come first: an index-order pass reaches every descendant after its parent.
        for (int32_t j = joint; j < jointCount; ++j) set(j);
        return;
    }
    // The subtree and the later siblings' subtrees over the child and sibling links: no stack,
    // and each joint is met once, so the walk is bounded by the joint count.
    const int32_t stop = Parent(joint);
    int32_t j = joint;
    for (int32_t steps = 0; j >= 0 && steps < jointCount; ++steps) {
        set(j);
        if (hierarchy[j].firstChild >= 0) {
            j = hierarchy[j].firstChild;
            continue;
        }
        // Climbs from a leaf to the nearest ancestor with a further sibling; arriving at the
        // starting joint's parent ends the walk. With 1 and 2 under joint 0, and 3 under 1, a
        // start at 1 sets 1 and 3, climbs to 1, sets 2, then climbs to 0 and stops.
        while (j >= 0 && hierarchy[j].nextSibling < 0) {
            j = Parent(j);
            if (j == stop) j = -1;
        }
        if (j >= 0) j = hierarchy[j].nextSibling;
    }
}

void anmSkeleton::SetJointVisible(int32_t joint, bool on) {
    if (visibility == nullptr || joint < 0 || joint >= jointCount) return;
    if (on) {
        // Tested before the bit is set, so only a change from off to on marks the world dirty;
        // hiding a joint or showing it again does not.
        if ((visibility[joint] & kAnmJointOwnVisible) == 0) MarkWorldDirty();
        visibility[joint] |= kAnmJointOwnVisible;
    } else {
        visibility[joint] &= uint8_t(~kAnmJointOwnVisible);
    }
    PropagateJointVisibility(joint);
}

void anmSkeleton::ResetVisibility() {
    if (visibility == nullptr) return;
    const bool variants = description != nullptr && description->VariantCount() != 0;
    if (!variants && (flags & kAnmSkeletonRebuildVisibility) == 0) return;
    for (int32_t j = 0; j < jointCount; ++j) {
        // Keeps the remaining bits, the variant bit among them, so a reset does not undo the
        // chosen variant's joints.
        uint8_t v = visibility[j] & uint8_t(~(kAnmJointOwnVisible | kAnmJointChainVisible));
        if (hierarchy == nullptr || (hierarchy[j].flags & kAnmJointHidden) == 0) v |= kAnmJointOwnVisible;
        visibility[j] = v;
    }
    PropagateJointVisibility(0);
}

int32_t anmSkeleton::FindVariantByHash(uint64_t hash) const {
    return description != nullptr ? description->FindVariantByHash(hash) : -1;
}

// The index changes at once, but the effects are queued: ApplyPendingVariant later updates the
// joint bits and ApplyMaterialSwaps the materials. Choosing the current variant again does
// nothing.
void anmSkeleton::SetVariant(int32_t index) {
    const int32_t count = description != nullptr ? description->VariantCount() : 0;
    if (index < 0 || index >= count || index == currentVariant) return;
    currentVariant = index;
    // An earlier variant is still waiting with its swap, so a zero hash is recorded ahead of the
    // new one. An unnamed variant also records zero.
    if ((flags & kAnmSkeletonVariantPending) != 0 && (flags & kAnmSkeletonMaterialSwapPending) != 0)
        anmSeam_RecordMaterialSwap(owner, 0, 0);
    const char* name = description->VariantName(uint32_t(index));
    anmSeam_RecordMaterialSwap(owner, name[0] != '\0' ? StringHash64NoCaseN(name, kAnmVariantNameBytes) : 0,
                               0);
    flags |= kAnmSkeletonMaterialSwapPending | kAnmSkeletonVariantPending;
}

// Queues a material swap alone: currentVariant and the joint bits stay as they are.
void anmSkeleton::SetVariantByHash(uint64_t hash) {
    if (hash == 0) return;
    anmSeam_RecordMaterialSwap(owner, hash, 0);
    flags |= kAnmSkeletonMaterialSwapPending;
}

// Joints the variant table does not list keep their bit. The caller's array must have a byte for
// every joint index listed, as the loop does not check them.
void anmSkeleton_ApplyVariantBits(const anmSkeletonData* data, int32_t variant, uint8_t* bytes) {
    if (data == nullptr || variant < 0 || variant >= data->VariantCount()) return;
    const uint16_t* joints = data->VariantJoints();
    const uint16_t* bits = data->VariantBits(uint32_t(variant));
    for (uint32_t i = 0; i < data->VariantJointCount(); ++i) {
        // One bit per listed joint, packed in 16-bit words: entry 18 is bit 2 of word 1. The bit
        // position follows the list, not the joint index.
        const bool on = (bits[i / 16] >> (i % 16) & 1) != 0;
        if (on)
            bytes[joints[i]] |= kAnmJointVariantVisible;
        else
            bytes[joints[i]] &= uint8_t(~kAnmJointVariantVisible);
    }
}

void anmSkeleton::ApplyPendingVariant() {
    if ((flags & kAnmSkeletonVariantPending) == 0) return;
    // The variant bits must be in place before the chain bits are recomputed from them.
    anmSkeleton_ApplyVariantBits(description, currentVariant, visibility);
    PropagateJointVisibility(0);
    flags &= ~kAnmSkeletonVariantPending;
}

void anmSkeleton::ApplyMaterialSwaps() {
    // Checked before locking, so a skeleton with nothing queued never contends for the shared
    // lock.
    if ((flags & kAnmSkeletonMaterialSwapPending) == 0) return;
    SpinLock_Acquire(&g_materialSwapLock, LockRank::kAnimMaterialSwaps);
    anmSeam_ApplyMaterialSwaps(owner);
    SpinLock_Release(&g_materialSwapLock);
    flags &= ~kAnmSkeletonMaterialSwapPending;
}

// --- queries ------------------------------------------------------------------------------

void anmSkeleton::GetRootOffsetMatrix(Mat44* out) const {
    const Mat44* root = description != nullptr ? description->RootOffset() : nullptr;
    *out = root != nullptr ? *root : Mat44_Identity();
}

float anmSkeleton::GetInverseScale() const {
    const Mat44* root = description != nullptr ? description->RootOffset() : nullptr;
    // Measures only the X row, so the answer stands for all axes only under uniform scale. A row
    // of length 2 after the owner's transform gives 0.5.
    const Vec4 row = Vec4_MaskXYZ(root != nullptr ? root->r[0] : Vec4_UnitX());
    const Vec4 scaled = owner != nullptr ? Mat44_Transform(row, owner->transform.local) : row;
    return 1.0f / Vec4_GetX(Vec4_Length3(scaled));
}

int32_t anmSkeleton::FindJointByHash(uint64_t hash) const {
    if (jointNameHashes == nullptr) return -1;
    for (int32_t j = 0; j < jointCount; ++j)
        if (jointNameHashes[j] == hash) return j;
    return -1;
}

anmClient* anmSkeleton::GetOwnerClient() const {
    return owner != nullptr ? anmClient_OfObject(owner) : nullptr;
}

// Returns the parent end of the nearest bone, or startJoint when none qualifies. The result holds
// the nearest point in xyz and its distance in w; w doubles as the best so far, and its huge start
// lets the first bone win. Without a hit, direction is not written.
int32_t anmSkeleton::FindClosestBone(Vec4 point, int32_t startJoint, int32_t depth, Vec4* result,
                                     Vec4* direction) {
    *result = Vec4_SetW(point, Vec4_Splat(1.0e32f));
    if (startJoint < 0 || startJoint >= jointCount || matrices == nullptr) return startJoint;
    const auto world = [this](int32_t j) {
        Mat44 m;
        GetJointWorldMatrix(&m, j);
        return m.r[3];
    };
    // A bone from a parent end b to a child end c: the nearest point on it, clamped to its ends.
    const auto test = [&](int32_t parent, int32_t child) {
        if ((flags & kAnmSkeletonJointsDisabled) != 0 || !IsJointVisible(child)) return false;
        const Vec4 b = Vec4_MaskXYZ(world(parent)), c = Vec4_MaskXYZ(world(child));
        const float length = Vec4_GetX(Vec4_Length3(Vec4_Sub(c, b)));
        // Skips zero-length bones before the division below; the negated test rejects NaN as well.
        if (!(length > 0.0f)) return false;
        const Vec4 d = Vec4_Scale(Vec4_Sub(c, b), 1.0f / length);
        // For a bone from (0,0,0) to (0,2,0) and the point (1,3,0), the projection 3 is clamped to
        // 2, so the nearest point is (0,2,0).
        const float t =
            std::fmin(std::fmax(Vec4_GetX(Vec4_Dot3(Vec4_Sub(Vec4_MaskXYZ(point), b), d)), 0.0f), length);
        const Vec4 q = Vec4_Add(b, Vec4_Scale(d, t));
        const float distance = Vec4_GetX(Vec4_Length3(Vec4_Sub(q, Vec4_MaskXYZ(point))));
        if (!(distance < Vec4_GetW(*result))) return false;
        *result = Vec4_SetW(q, Vec4_Splat(distance));
        *direction = d;
        return true;
    };
    int32_t bestUp = -1;
    int32_t j = startJoint;
    // Inclusive, so even depth 0 tests the bone that ends at startJoint, while the downward search
    // then tests none.
    for (int32_t step = 0; step <= depth; ++step) {
        const int32_t p = Parent(j);
        // Stops short of the root: a bone leaving rootJoint is not tested on the way up.
        if (j == rootJoint || p < 0 || p == rootJoint) break;
        if (p >= jointCount) return j;
        if (test(p, j)) bestUp = p;
        j = p;
    }
    // The subtree to the depth: breadth by levels over the child links, bounded by the joints.
    int32_t bestDown = -1;
    if (hierarchy != nullptr) {
        // Both level arrays rely on jointCount staying within kAnmSkeletonMaxJoints.
        int16_t level[kAnmSkeletonMaxJoints];
        int32_t count = 0;
        level[count++] = int16_t(startJoint);
        for (int32_t d = 0; d < depth && count > 0; ++d) {
            int16_t nextLevel[kAnmSkeletonMaxJoints];
            int32_t nextCount = 0;
            for (int32_t i = 0; i < count; ++i)
                for (int32_t c = hierarchy[level[i]].firstChild; c >= 0 && nextCount < jointCount;
                     c = hierarchy[c].nextSibling) {
                    // A child that fails the test is still queued, so visible bones below a hidden
                    // joint's bone are reached.
                    if (test(level[i], c)) bestDown = level[i];
                    nextLevel[nextCount++] = int16_t(c);
                }
            for (int32_t i = 0; i < nextCount; ++i) level[i] = nextLevel[i];
            count = nextCount;
        }
    }
    // Both searches share the best distance, so a downward hit is nearer than any upward one and
    // takes precedence.
    if (bestDown >= 0) return bestDown;
    if (bestUp >= 0) return bestUp;
    return startJoint;
}
