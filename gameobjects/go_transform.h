// Transform nodes: the link of a placed thing to its parent (a game object, its model root, a
// joint of its skeleton, or an attachment record) and a cache of the parent's world matrix,
// validated against one global transform generation so that readers on any thread rarely walk
// the chain. A goTransform is a local matrix followed by its node; world = local × node world.
//
//   transform.local = placement;
//   TransformGeneration_Advance();              // every writer: advance, then mark
//   transform.node.MarkChanged();
//   Mat44 world;
//   transform.GetWorldMatrix(&world);           // any thread
//
// Readers: any thread. Writers (every operation that changes a local matrix or a link): the
// main thread, or code that keeps off nodes other threads are reading. No node's spin lock is
// held while another is taken. A reader whose cache was confirmed at the current generation
// takes no lock: it copies the matrix between two reads of the validated generation, which is
// 0 while the matrix is rewritten and never comes back to a value it has left.
#pragma once

#include "core/math/mat44.h"
#include "core/threads/spin_lock.h"

#include <atomic>
#include <cstdint>

#if defined(__SANITIZE_THREAD__)
#define WYRM_TRANSFORM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WYRM_TRANSFORM_TSAN 1
#endif
#endif
#ifndef WYRM_TRANSFORM_TSAN
#define WYRM_TRANSFORM_TSAN 0
#endif

class goGameObject;
class AttachmentRecord;

/// Parent kinds of a node.
enum eTransformParentKind : int32_t {
    kTransformParentNone = 0,
    kTransformParentWorld = 1,     // detached: the node local matrix is absolute
    kTransformParentObject = 2,    // the object, or a joint of its skeleton (joint >= 0)
    kTransformParentModelRoot = 3, // the model root of the object
    kTransformParentRecord = 4,    // a joint of the skeleton of an attachment record's owner
};

constexpr uint16_t kTransformNodeOrthonormalize = 0x1; // strip scale and shear from the parent matrix
constexpr uint16_t kTransformNodeLinked = 0x2;         // in the parent's child list
/// The joint word's bit that asks for the model root (kind 3).
constexpr uint16_t kTransformJointModelRoot = 0x8000;

namespace transform_detail {
/// The process-wide transform generation, on a line of its own: readers share it.
struct alignas(64) Generation {
    uint64_t value;
};
extern constinit Generation g_generation;
} // namespace transform_detail

/// The process-wide transform generation: an atomic read.
inline uint64_t TransformGeneration_Read() {
    return std::atomic_ref<uint64_t>(transform_detail::g_generation.value).load();
}
/// Advances the generation by one (locked add); returns the new value.
uint64_t TransformGeneration_Advance();

/// The 40-byte save record of a node.
struct goTransformNodeSaveRecord {
    float translation[3];
    float rotationW;
    float rotationXYZ[3];
    uint32_t linkWord; // low byte: attachment record position (bit 15); bits 8-11 kind; 12-16 flags
    uint16_t zero;
    int16_t joint;
    int16_t parentPoolId;
    uint16_t parentSlot; // low 16 bits
};
static_assert(sizeof(goTransformNodeSaveRecord) == 40);

constexpr uint32_t kNodeSaveOrthonormalize = 1u << 12;
constexpr uint32_t kNodeSaveHasParent = 1u << 13;
constexpr uint32_t kNodeSaveLinked = 1u << 14;
constexpr uint32_t kNodeSaveParentByHandle = 1u << 15;
constexpr uint32_t kNodeSaveParentSelector = 1u << 16;

struct alignas(16) goTransformNode {
    Mat44 local; // identity inside a goTransform unless a node operation writes it
    uint64_t changeGeneration;
    uint64_t cacheGeneration;
    Mat44 cachedParentWorld;
    sysSpinLock lock;             // guards the two generations and the cached matrix
    uint64_t validatedGeneration; // atomic, written under the lock; 0 = never confirmed
    goGameObject* parent;         // kinds 2-4 (kind 4: the record's owner)
    int32_t kind;
    int16_t joint;
    uint16_t flags;
    goTransformNode* nextSibling;
    goTransformNode* previousSibling;
    AttachmentRecord* record; // kind 4
    uint32_t tag;

    // Queries (any thread; main: the caller is the main thread)
    /// The parent's world matrix; identity without an active parent. Fills the cache.
    void GetParentWorldMatrix(Mat44* out, bool main) {
        if (!ReadConfirmedCache(out)) GetParentWorldMatrixSlow(out, main);
    }
    /// Node local × parent world.
    void GetWorldMatrix(Mat44* out);
    void GetWorldMatrixAs(Mat44* out, bool main);
    /// Kinds 2 and 3 with a parent; kind 4 with an active record whose state is not 1.
    bool HasActiveParent() const {
        if (kind == kTransformParentObject || kind == kTransformParentModelRoot) return parent != nullptr;
        return kind == kTransformParentRecord && HasLiveRecord();
    }
    /// The node local matrices differ by at most 0.001 (sum of squared row differences).
    bool IsNear(const goTransformNode& other) const;
    /// Whether a cache made at `cacheGeneration` still stands for this node and its ancestors.
    bool IsCacheValid(uint64_t cacheGeneration);

    // Changes (each advances the generation and marks the node, unless said otherwise)
    void Init();
    void Destroy();
    void Reset();
    /// Kind 3 when the joint word has bit 15, else 2 (a change of kind resets first).
    void AttachToObject(goGameObject* object, uint16_t jointWord);
    void AttachToRecord(AttachmentRecord* attachment, int16_t jointIndex);
    /// Pushes the node on its parent's child list. No generation change.
    void LinkToParent();
    /// Takes a linked node out of its list. No generation change.
    void UnlinkFromParent();
    void CopyFrom(const goTransformNode& other);
    /// Node local = world × inverse(parent world).
    void SetWorldMatrix(const Mat44& world);
    void DetachToWorld(const Mat44& world);
    /// Kinds 2-4: detached to world at their current world matrix.
    void BakeToWorld();
    /// Bakes every node of the list this node belongs to.
    void BakeChildList();
    /// Stamps the node changed against the global generation. Callers advance the generation
    /// first.
    void MarkChanged();

    // Save record
    /// Writes the record; returns the parent object (or null).
    goGameObject* StoreSaveRecord(goTransformNodeSaveRecord* out) const;
    void LoadSaveRecord(goGameObject* object, const goTransformNodeSaveRecord& in);

    /// The head of the child list the node is (or would be) linked into, or null.
    goTransformNode** ChildListHead() const;
    /// Advances the generation, then MarkChanged.
    void Touch();

private:
    bool HasLiveRecord() const;
    std::atomic_ref<uint64_t> Validated() { return std::atomic_ref<uint64_t>(validatedGeneration); }
    /// The cached matrix as eight words: lock-free readers load them while a holder of the lock
    /// may store them.
    std::atomic_ref<uint64_t> CachedWord(int i) {
        return std::atomic_ref<uint64_t>(reinterpret_cast<uint64_t*>(&cachedParentWorld)[i]);
    }
    /// A row of the cached matrix read without the lock. The read may meet a rewrite; the
    /// validated generation read after it tells, and the row is then dropped. Plain 16-byte
    /// loads (eight-byte atomic loads put together in a register cost about three times the
    /// common call); under ThreadSanitizer the atomic words, so that it checks the protocol.
    Vec4 CachedRow(int i) {
#if WYRM_TRANSFORM_TSAN
        const uint64_t low = CachedWord(2 * i).load(std::memory_order_relaxed);
        const uint64_t high = CachedWord(2 * i + 1).load(std::memory_order_relaxed);
        return Vec4{_mm_castsi128_ps(_mm_set_epi64x(int64_t(high), int64_t(low)))};
#else
        return cachedParentWorld.r[i];
#endif
    }
    /// The common call: a parent, and a cache confirmed at the current generation, copied
    /// without the lock. False sends the caller to the full path (out may then hold anything).
    bool ReadConfirmedCache(Mat44* out) {
        if (!HasActiveParent()) return false;
        const uint64_t validated = Validated().load(std::memory_order_acquire);
        if (validated != TransformGeneration_Read()) return false;
        const Vec4 r0 = CachedRow(0), r1 = CachedRow(1), r2 = CachedRow(2), r3 = CachedRow(3);
        // A rewrite of the matrix that these loads saw has zeroed the validated generation
        // before it began.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (Validated().load(std::memory_order_relaxed) != validated) return false;
        out->r[0] = r0;
        out->r[1] = r1;
        out->r[2] = r2;
        out->r[3] = r3;
        return true;
    }
    void GetParentWorldMatrixSlow(Mat44* out, bool main);
};

/// A local matrix and its node.
struct alignas(16) goTransform {
    Mat44 local;
    goTransformNode node;

    /// Node Init, local identity.
    void Init();
    /// local = matrix; then by the joint word: -1 world-placed, -2 joint 0 of the object, -3
    /// the object itself (model root), other negatives nothing more, else that joint.
    void Place(goGameObject* parentObject, uint16_t jointWord, const Mat44& matrix);
    /// Takes over another node's link and keeps the world matrix.
    void ReparentKeepWorld(const goTransformNode& other);
    /// local = world × inverse(node world); then the node is touched.
    void SetWorldMatrix(const Mat44& world);
    /// local × node world (main from IsMainThread).
    void GetWorldMatrix(Mat44* out);
    /// As GetWorldMatrix with main false: no skeleton cache is brought up to date.
    void GetWorldMatrixReadOnly(Mat44* out);
    void GetWorldMatrixAs(Mat44* out, bool main);
};
