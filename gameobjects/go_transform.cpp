// Transform nodes: links, the cached parent world matrix and the global generation.
#include "gameobjects/go_transform.h"

#include "core/threads/thread.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"

#include <atomic>
#include <cstring>

constinit transform_detail::Generation transform_detail::g_generation{0};

namespace {

std::atomic_ref<uint64_t> Generation() {
    return std::atomic_ref<uint64_t>(transform_detail::g_generation.value);
}

bool SkeletonJointInRange(const anmSkeleton* skeleton, int32_t joint) {
    return skeleton != nullptr && joint >= 0 && joint < anmSkeleton_JointCount(skeleton);
}

// A joint's world matrix: on the main thread the skeleton's cache is brought up to date;
// elsewhere the cache is read when current, else the joint is computed on the side.
void JointWorldMatrix(anmSkeleton* skeleton, int32_t joint, bool main, Mat44* out) {
    if (main) {
        anmSkeleton_UpdateWorldMatrices(skeleton, 0, 0);
        anmSkeleton_GetJointWorldMatrix(skeleton, joint, out);
    } else if (anmSkeleton_IsWorldCacheCurrent(skeleton)) {
        anmSkeleton_GetJointWorldMatrix(skeleton, joint, out);
    } else {
        anmSkeleton_ComputeJointWorldMatrix(skeleton, out, joint);
    }
}

// The change generation of a node while MarkChanged is under way.
constexpr uint64_t kChanging = ~0ull;

struct NodeSnapshot {
    uint64_t change;
    uint64_t cache;
};

} // namespace

uint64_t TransformGeneration_Advance() {
    return Generation().fetch_add(1) + 1;
}

// Queries

bool goTransformNode::HasLiveRecord() const {
    return record != nullptr && record->IsLive();
}

bool goTransformNode::IsNear(const goTransformNode& other) const {
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const Vec4 d = Vec4_Sub(local.r[i], other.local.r[i]);
        sum += Vec4_GetX(Vec4_Dot4(d, d));
    }
    return sum <= 0.001f;
}

bool goTransformNode::IsCacheValid(uint64_t cacheGen) {
    SpinLock_Acquire(&lock, LockRank::kTransform);
    const uint64_t own = changeGeneration;
    SpinLock_Release(&lock);
    // A cache stamped with a change's own generation was made while that change was under way.
    if (cacheGen <= own) return false;
    for (goGameObject* ancestor = parent; ancestor != nullptr; ancestor = ancestor->transform.node.parent) {
        goTransformNode& node = ancestor->transform.node;
        // An object fixed to a moving parent adds no generation of its own.
        const bool followsParent = (ancestor->state & kGoStateMayMove) != 0 &&
                                   (ancestor->flags & kGoFlagFixedToParent) != 0 && node.parent != nullptr;
        if (!followsParent) {
            SpinLock_Acquire(&node.lock, LockRank::kTransform);
            const uint64_t change = node.changeGeneration;
            SpinLock_Release(&node.lock);
            if (cacheGen <= change) return false;
        }
        if ((ancestor->state & kGoStateFrozen) != 0) break;
    }
    return true;
}

void goTransformNode::GetParentWorldMatrixSlow(Mat44* out, bool main) {
    *out = Mat44_Identity();
    if (kind < kTransformParentObject || kind > kTransformParentRecord) return;
    if (!HasActiveParent()) return;

    // The validated generation is read with the cache it stands for: it is written only under
    // the lock, tied to the cache it confirmed.
    SpinLock_Acquire(&lock, LockRank::kTransform);
    const NodeSnapshot seen{changeGeneration, cacheGeneration};
    const Mat44 cached = cachedParentWorld;
    const uint64_t validated = Validated().load();
    SpinLock_Release(&lock);

    const uint64_t generation = TransformGeneration_Read();
    if (validated == generation) {
        *out = cached;
        return;
    }
    if (IsCacheValid(seen.cache)) {
        SpinLock_Acquire(&lock, LockRank::kTransform);
        if (changeGeneration == seen.change && cacheGeneration == seen.cache &&
            Validated().load() < generation)
            Validated().store(generation);
        SpinLock_Release(&lock);
        *out = cached;
        return;
    }

    switch (kind) {
    case kTransformParentObject:
        // Joint 0 of an object without a skeleton (a render model's default place) is the
        // object itself: the client follows it instead of staying at the origin.
        if (joint < 0 || (joint == 0 && parent->skeleton == nullptr)) {
            parent->transform.GetWorldMatrixAs(out, main);
        } else if (SkeletonJointInRange(parent->skeleton, joint)) {
            JointWorldMatrix(parent->skeleton, joint, main, out);
        }
        break;
    case kTransformParentModelRoot:
        parent->GetModelWorldMatrix(out, main);
        break;
    case kTransformParentRecord: {
        goGameObject* owner = record->owner;
        if (owner != nullptr && SkeletonJointInRange(owner->skeleton, joint)) {
            JointWorldMatrix(owner->skeleton, joint, main, out);
            if (!main) Mat44_OrthonormalizeRows(out, *out);
        }
        break;
    }
    default:
        break;
    }
    if ((flags & kTransformNodeOrthonormalize) != 0) Mat44_OrthonormalizeRows(out, *out);

    SpinLock_Acquire(&lock, LockRank::kTransform);
    if (changeGeneration == seen.change && cacheGeneration == seen.cache) {
        // The validated generation's nonzero values only rise, so a lock-free reader that finds
        // it unchanged around its copy saw no rewrite. A cache already confirmed at this
        // generation or a later one stands as it is (no change came between: the generations
        // still match).
        if (Validated().load(std::memory_order_relaxed) < generation) {
            Validated().store(0, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
            uint64_t words[8];
            std::memcpy(words, out, sizeof(words));
            for (int i = 0; i < 8; ++i) CachedWord(i).store(words[i], std::memory_order_relaxed);
            cacheGeneration = generation;
            Validated().store(generation, std::memory_order_release); // confirms this cache
        }
        SpinLock_Release(&lock);
    } else {
        // A writer changed the node meanwhile: do not cache, make every reader revalidate.
        SpinLock_Release(&lock);
        TransformGeneration_Advance();
    }
}

void goTransformNode::GetWorldMatrixAs(Mat44* out, bool main) {
    Mat44 parentWorld;
    GetParentWorldMatrix(&parentWorld, main);
    Mat44::Mul(local, *out, parentWorld);
}

void goTransformNode::GetWorldMatrix(Mat44* out) {
    GetWorldMatrixAs(out, Thread_IsMainThread());
}

// Changes

void goTransformNode::MarkChanged() {
    // The stamp must be newer than every generation a reader could have read before it saw the
    // change: the node is marked as changing first (no cache is valid against it), and then
    // stamped with a generation advanced after that mark. A stamp taken from a generation read
    // earlier would let a reader cache against a later one without having seen the change.
    SpinLock_Acquire(&lock, LockRank::kTransform);
    changeGeneration = kChanging;
    Validated().store(0);
    SpinLock_Release(&lock);
    const uint64_t generation = TransformGeneration_Advance();
    SpinLock_Acquire(&lock, LockRank::kTransform);
    changeGeneration = generation;
    Validated().store(0);
    SpinLock_Release(&lock);
    // Caches made from now on are stamped newer than the change.
    TransformGeneration_Advance();
}

void goTransformNode::Touch() {
    TransformGeneration_Advance();
    MarkChanged();
}

void goTransformNode::Init() {
    changeGeneration = 1;
    cacheGeneration = 0;
    cachedParentWorld = Mat44_Identity();
    lock = 0;
    flags = 0; // the link flag first: Reset unlinks only linked nodes
    validatedGeneration = 0;
    parent = nullptr;
    nextSibling = nullptr;
    previousSibling = nullptr;
    record = nullptr;
    tag = 0;
    kind = kTransformParentNone;
    Reset();
}

void goTransformNode::Destroy() {
    UnlinkFromParent();
}

void goTransformNode::Reset() {
    UnlinkFromParent();
    kind = kTransformParentNone;
    local = Mat44_Identity();
    joint = -1;
    flags &= static_cast<uint16_t>(~kTransformNodeOrthonormalize);
    parent = nullptr;
    record = nullptr;
    Touch();
}

goTransformNode** goTransformNode::ChildListHead() const {
    switch (kind) {
    case kTransformParentRecord:
        return record != nullptr ? &record->childNodes : nullptr;
    case kTransformParentObject:
    case kTransformParentModelRoot:
        return parent != nullptr ? &parent->childNodes : nullptr;
    default:
        return nullptr;
    }
}

void goTransformNode::LinkToParent() {
    goTransformNode** head = ChildListHead();
    if (head == nullptr) return;
    previousSibling = nullptr;
    nextSibling = *head;
    if (*head != nullptr) (*head)->previousSibling = this;
    *head = this;
    flags |= kTransformNodeLinked;
}

void goTransformNode::UnlinkFromParent() {
    if ((flags & kTransformNodeLinked) == 0) return;
    if (previousSibling != nullptr) {
        previousSibling->nextSibling = nextSibling;
    } else if (goTransformNode** head = ChildListHead(); head != nullptr && *head == this) {
        *head = nextSibling;
    }
    if (nextSibling != nullptr) nextSibling->previousSibling = previousSibling;
    nextSibling = nullptr;
    previousSibling = nullptr;
    flags &= static_cast<uint16_t>(~kTransformNodeLinked);
}

void goTransformNode::AttachToObject(goGameObject* object, uint16_t jointWord) {
    UnlinkFromParent();
    const int32_t newKind =
        (jointWord & kTransformJointModelRoot) != 0 ? kTransformParentModelRoot : kTransformParentObject;
    if (newKind != kind) Reset();
    kind = newKind;
    parent = object;
    joint = static_cast<int16_t>(jointWord);
    Touch();
    LinkToParent();
}

void goTransformNode::AttachToRecord(AttachmentRecord* attachment, int16_t jointIndex) {
    UnlinkFromParent();
    if (kind != kTransformParentRecord) Reset();
    kind = kTransformParentRecord;
    record = attachment;
    flags |= kTransformNodeOrthonormalize;
    parent = attachment != nullptr ? attachment->owner : nullptr;
    joint = jointIndex;
    local = Mat44_Identity();
    Touch();
    LinkToParent();
}

void goTransformNode::CopyFrom(const goTransformNode& other) {
    UnlinkFromParent();
    local = other.local;
    parent = other.parent;
    record = other.record;
    kind = other.kind;
    joint = other.joint;
    flags = static_cast<uint16_t>((flags & ~kTransformNodeOrthonormalize) |
                                  (other.flags & kTransformNodeOrthonormalize));
    Touch();
    LinkToParent();
}

void goTransformNode::SetWorldMatrix(const Mat44& world) {
    if (!HasActiveParent()) {
        local = world; // the parent world is the identity: no inverse to round
    } else {
        Mat44 parentWorld, inverse;
        GetParentWorldMatrix(&parentWorld, Thread_IsMainThread());
        Mat44_InverseAffine(&inverse, parentWorld);
        Mat44::Mul(world, local, inverse);
    }
    Touch();
}

void goTransformNode::DetachToWorld(const Mat44& world) {
    UnlinkFromParent();
    if (kind != kTransformParentWorld) Reset();
    kind = kTransformParentWorld;
    joint = -1;
    SetWorldMatrix(world);
}

void goTransformNode::BakeToWorld() {
    if (kind < kTransformParentObject || kind > kTransformParentRecord) return;
    Mat44 world;
    GetWorldMatrix(&world);
    DetachToWorld(world);
}

void goTransformNode::BakeChildList() {
    goTransformNode** head = ChildListHead();
    if (head == nullptr) return;
    // Each bake unlinks the head.
    while (*head != nullptr) {
        goTransformNode* first = *head;
        first->BakeToWorld();
        if (*head == first) first->UnlinkFromParent(); // a kind that does not bake still leaves
    }
}

// goTransform

void goTransform::Init() {
    node.Init();
    local = Mat44_Identity();
}

void goTransform::Place(goGameObject* parentObject, uint16_t jointWord, const Mat44& matrix) {
    local = matrix;
    const int16_t code = static_cast<int16_t>(jointWord);
    if (code == -1) {
        node.DetachToWorld(Mat44_Identity());
    } else if (code == -2) {
        node.AttachToObject(parentObject, 0);
    } else if (code >= 0 || code == -3) {
        node.AttachToObject(parentObject, jointWord); // -3 has bit 15: the model root
    } else {
        node.Touch();
    }
}

void goTransform::GetWorldMatrixAs(Mat44* out, bool main) {
    Mat44 nodeWorld;
    node.GetWorldMatrixAs(&nodeWorld, main);
    Mat44::Mul(local, *out, nodeWorld);
}

void goTransform::GetWorldMatrix(Mat44* out) {
    GetWorldMatrixAs(out, Thread_IsMainThread());
}

void goTransform::GetWorldMatrixReadOnly(Mat44* out) {
    GetWorldMatrixAs(out, false);
}

void goTransform::ReparentKeepWorld(const goTransformNode& other) {
    Mat44 world;
    GetWorldMatrix(&world);
    node.CopyFrom(other);
    SetWorldMatrix(world);
}

void goTransform::SetWorldMatrix(const Mat44& world) {
    Mat44 nodeWorld, inverse;
    node.GetWorldMatrix(&nodeWorld);
    Mat44_InverseAffine(&inverse, nodeWorld);
    Mat44::Mul(world, local, inverse);
    node.Touch();
}
