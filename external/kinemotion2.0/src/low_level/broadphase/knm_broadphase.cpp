/*
 * Keeps a broadphase, either a bounding-volume tree or a flat proxy array, in step with the rigid
 * bodies. A container must first be set up by one of the two init functions, which fix its kind;
 * the container's methods then forward to that structure. The per-step update turns each state and
 * its collidable into a box, tests it against the world bounds and an optional filter, and then
 * inserts, keeps, re-inserts or removes the proxy. States whose proxy changed are flagged.
 * Positions are a cell plus a local offset, and boxes stay relative to the state's own cell.
 */
#include "external/kinemotion2.0/src/low_level/broadphase/knm_broadphase.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Even an empty array counts as 16 bytes in the buffer size.
uint32_t AtLeast16(uint64_t v) {
    return static_cast<uint32_t>(std::max<uint64_t>(v, 16));
}

bool IsTree(const KnmBroadphaseContainer& c) {
    return c.m_kind == kKnmBroadphaseTree;
}
bool IsArray(const KnmBroadphaseContainer& c) {
    return c.m_kind == kKnmBroadphaseArray;
}

// The stored (widened) box of a proxy, or false.
bool StoredBox(const KnmBroadphaseContainer& c, uint32_t id, KnmCellPoint* min, KnmCellPoint* max) {
    if (IsTree(c)) {
        const int32_t leaf = c.m_tree.LeafOf(id);
        // A negative leaf means the id has no proxy in the tree.
        if (leaf < 0) return false;
        const KnmBvhNode& n = c.m_tree.Node(static_cast<uint32_t>(leaf));
        *min = n.m_min;
        *max = n.m_max;
        return true;
    }
    if (IsArray(c)) {
        const uint32_t* slot = c.m_array.m_proxyMap.Find(id);
        if (slot == nullptr) return false;
        const KnmBroadphaseProxy& p = c.m_array.m_proxies.Get(*slot);
        *min = p.m_min;
        *max = p.m_max;
        return true;
    }
    return false;
}

struct ProxyBox {
    KnmCellPoint center; // the state's cells, the box centre as local
    KnmFloat3 half;
};

// R as rows from a quaternion (x, y, z, w).
struct RowMatrix {
    float m[3][3];
};
// Expects a unit quaternion; any other length gives a matrix that also scales or skews. All zeros
// give the identity.
RowMatrix RotationOf(const float q[4]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
             {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
             {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}
KnmFloat3 RotateBy(const RowMatrix& r, KnmFloat3 v) {
    return {r.m[0][0] * v.x + r.m[0][1] * v.y + r.m[0][2] * v.z,
            r.m[1][0] * v.x + r.m[1][1] * v.y + r.m[1][2] * v.z,
            r.m[2][0] * v.x + r.m[2][1] * v.y + r.m[2][2] * v.z};
}
// Half extents of the axis-aligned box around the turned box: absolute values make the
// contributions of all three axes add up. Half extents (1, 1, 1) turned 45° about z give about
// (1.414, 1.414, 1).
KnmFloat3 RotateAbs(const RowMatrix& r, KnmFloat3 v) {
    KnmFloat3 out;
    float* o = &out.x;
    for (int i = 0; i < 3; ++i)
        o[i] = std::fabs(r.m[i][0]) * v.x + std::fabs(r.m[i][1]) * v.y + std::fabs(r.m[i][2]) * v.z;
    return out;
}

// The state's box about its own cells; with a core sphere it covers the step's motion.
ProxyBox BoxOf(const KnmRigidState& s, const KnmCollidable& c, float dt) {
    float q[4];
    std::memcpy(q, &s.m_orientation, sizeof q);
    const RowMatrix r = RotationOf(q);
    const KnmFloat3 p = s.m_position.m_local;
    ProxyBox box{s.m_position, {}};
    // Without a core sphere the box fits the current pose exactly, and neither velocity nor dt
    // plays a part.
    if (!c.m_hasCoreSphere) {
        const KnmFloat3 off = RotateBy(r, c.m_center);
        box.center.m_local = {p.x + off.x, p.y + off.y, p.z + off.z};
        box.half = RotateAbs(r, c.m_halfExtent);
        return box;
    }
    float v[4], w[4];
    std::memcpy(v, &s.m_linearVelocity, 12);
    std::memcpy(w, &s.m_angularVelocity, 12);
    // q' = normalize(q + ½ dt (ω, 0) ⊗ q)
    const float h = 0.5f * dt;
    float q1[4] = {q[0] + h * (w[0] * q[3] + w[1] * q[2] - w[2] * q[1]),
                   q[1] + h * (w[1] * q[3] + w[2] * q[0] - w[0] * q[2]),
                   q[2] + h * (w[2] * q[3] + w[0] * q[1] - w[1] * q[0]),
                   q[3] - h * (w[0] * q[0] + w[1] * q[1] + w[2] * q[2])};
    const float len = std::sqrt(q1[0] * q1[0] + q1[1] * q1[1] + q1[2] * q1[2] + q1[3] * q1[3]);
    // A zero quaternion is left alone to avoid dividing by zero; RotationOf then yields the
    // identity.
    if (len > 0.0f)
        for (float& e : q1) e /= len;
    const KnmFloat3 off0 = RotateBy(r, c.m_center), off1 = RotateBy(RotationOf(q1), c.m_center);
    const KnmFloat3 c0 = {p.x + off0.x, p.y + off0.y, p.z + off0.z};
    const KnmFloat3 c1 = {p.x + v[0] * dt + off1.x, p.y + v[1] * dt + off1.y, p.z + v[2] * dt + off1.z};
    const KnmFloat3 e = c.m_halfExtent;
    // The half diagonal covers the box in whatever orientation it takes during the step. With half
    // extents (1, 2, 2) the radius is 3, so a centre moving 10 along x gives a box with half.x =
    // (10 + 6) / 2 = 8 and 3 on the other axes.
    const float radius = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    const KnmFloat3 lo = {std::min(c0.x, c1.x) - radius, std::min(c0.y, c1.y) - radius,
                          std::min(c0.z, c1.z) - radius};
    const KnmFloat3 hi = {std::max(c0.x, c1.x) + radius, std::max(c0.y, c1.y) + radius,
                          std::max(c0.z, c1.z) + radius};
    box.center.m_local = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    box.half = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    return box;
}

// Both corners keep the centre's cell; only the local part moves, and it is not brought back into
// the cell's range.
void Corners(const ProxyBox& b, KnmCellPoint* min, KnmCellPoint* max) {
    *min = b.center;
    *max = b.center;
    const KnmFloat3 c = b.center.m_local;
    min->m_local = {c.x - b.half.x, c.y - b.half.y, c.z - b.half.z};
    max->m_local = {c.x + b.half.x, c.y + b.half.y, c.z + b.half.z};
}

// The cast to a byte keeps just bit 1 of the flags, moved to bit 7, because higher bits are
// shifted out and the mask drops bit 0. Flags 0x03 with motion type 1 give 0x81.
uint8_t StateByte(const KnmRigidState& s) {
    return static_cast<uint8_t>(((s.m_flags & 0xFE) << 6) | s.m_motionType);
}

// Inserts a new proxy, or keeps the stored one when it still holds the box (rewriting only the
// filter words, groups, state byte and priority), or re-inserts it. Returns whether the
// broadphase changed.
// `knownLeaf` is the tree's leaf of the proxy when the caller already looked it up (-2: look it
// up here).
bool InsertOrUpdate(KnmBroadphaseContainer& c, const KnmRigidState& s, const ProxyBox& box,
                    int32_t knownLeaf = -2) {
    const uint32_t id = s.m_rigidBodyId;
    // Only the low two bits of the user level count, so level 5 is stored as priority 1.
    const uint8_t motion = StateByte(s), priority = static_cast<uint8_t>(s.m_userLevel & 3);
    const auto group = static_cast<uint16_t>(s.m_groupIds[0]),
               subGroup = static_cast<uint16_t>(s.m_groupIds[1]);
    KnmCellPoint min, max;
    Corners(box, &min, &max);
    // One lookup of the proxy serves both the containment test and the rewrite.
    auto keep = [&](auto& p, uint32_t& self, uint32_t& target) {
        // The stored box is wider than the body's, so small motions stay inside it and cost no
        // change to the structure.
        if (!KnmCellBoxContains(p.m_min, p.m_max, min, max)) return false;
        // Most proxies keep their words from frame to frame: leaving them unwritten keeps the
        // proxy's line clean, so it is not written back to memory.
        const auto flags = static_cast<uint8_t>((p.m_flags & ~kKnmBvhNodePriorityMask) | priority);
        if (self != s.m_categoryBits || target != s.m_collidesWithBits || p.m_group != group ||
            p.m_subGroup != subGroup || p.m_motion != motion || p.m_flags != flags) {
            self = s.m_categoryBits;
            target = s.m_collidesWithBits;
            p.m_group = group;
            p.m_subGroup = subGroup;
            p.m_motion = motion;
            p.m_flags = flags;
        }
        // Rewritten words still count as kept: the caller sees no change and does not flag the
        // state, even if its filter bits or motion type are new.
        return true;
    };
    if (IsTree(c)) {
        // A known leaf of -1 means the proxy is absent and leads straight to the insert. The value
        // must be current, since a stale one would address another node.
        const int32_t leaf = knownLeaf != -2 ? knownLeaf : c.m_tree.LeafOf(id);
        if (leaf >= 0) {
            KnmBvhNode& n = c.m_tree.Node(static_cast<uint32_t>(leaf));
            // In a leaf, m_left and m_right hold the two filter words instead of children.
            if (keep(n, n.m_left, n.m_right)) return false;
            // The old proxy has to go first, or the id would be in the tree twice.
            c.m_tree.Remove(id);
        }
        c.m_tree.Insert(c.m_tree.m_root, id, s.m_categoryBits, s.m_collidesWithBits, motion, priority, group,
                        subGroup, box.center, box.half);
        return true;
    }
    if (!IsArray(c)) return false;
    if (const uint32_t* slot = c.m_array.m_proxyMap.Find(id)) {
        KnmBroadphaseProxy& p = c.m_array.m_proxies.Get(*slot);
        if (keep(p, p.m_filterSelf, p.m_filterTarget)) return false;
        c.m_array.Remove(id);
    }
    c.m_array.Insert(id, s.m_categoryBits, s.m_collidesWithBits, motion, priority, group, subGroup,
                     box.center, box.half);
    return true;
}

void MarkChanged(KnmRigidState& s) {
    s.m_flags |= kKnmStateFlagProxyChanged;
}

} // namespace

void KnmBroadphaseContainer::Clear() {
    if (IsTree(*this)) m_tree.Clear();
    if (IsArray(*this)) m_array.Clear();
}
void KnmBroadphaseContainer::ResetScratch() {
    if (IsTree(*this)) m_tree.ResetHeap();
    if (IsArray(*this)) m_array.ResetHeap();
}
uint32_t KnmBroadphaseContainer::GetProxyCount() const {
    return IsTree(*this) ? m_tree.m_numProxies : IsArray(*this) ? m_array.m_numProxies : 0;
}
void KnmBroadphaseContainer::BeginUpdate() {
    if (IsTree(*this)) m_tree.ClearMovedFlags();
    if (IsArray(*this)) m_array.ClearMovedFlags();
}
bool KnmBroadphaseContainer::HasProxy(uint32_t id) const {
    KnmCellPoint min, max;
    return StoredBox(*this, id, &min, &max);
}

KnmStatus KnmBroadphaseContainer::RemoveProxy(uint32_t id) {
    if (!IsTree(*this) && !IsArray(*this)) return KNM_ERR_INVALID_TYPE;
    // Looked up first so that an unknown id is reported as an error rather than passed on to the
    // tree or array.
    if (!HasProxy(id)) return KNM_ERR_INVALID_VALUE;
    if (IsTree(*this))
        m_tree.Remove(id);
    else
        m_array.Remove(id);
    return KNM_OK;
}

// The cells halve by truncation; the odd half cell they drop moves into the local part, so the
// centre is where the box's middle is.
KnmStatus KnmBroadphaseContainer::GetProxyAabb(uint32_t id, KnmCellPoint* center,
                                               KnmFloat3* halfExtent) const {
    if (!IsTree(*this) && !IsArray(*this)) return KNM_ERR_INVALID_TYPE;
    KnmCellPoint min, max;
    if (!StoredBox(*this, id, &min, &max)) return KNM_ERR_INVALID_VALUE;
    const float size = static_cast<float>(knmCellSize);
    *center = min;
    const int32_t* lo = &min.m_cell.x;
    const int32_t* hi = &max.m_cell.x;
    int32_t* cell = &center->m_cell.x;
    const float* loLocal = &min.m_local.x;
    const float* hiLocal = &max.m_local.x;
    float* local = &center->m_local.x;
    float* half = &halfExtent->x;
    for (int axis = 0; axis < 3; ++axis) {
        // Summed in 64 bits because two 32-bit cell indices can overflow. Cells 2 and 5 give sum
        // 7, cell 3 and odd 1, so half a cell goes into the local part and the centre lies at 3.5
        // cells.
        const int64_t sum = static_cast<int64_t>(lo[axis]) + hi[axis];
        cell[axis] = static_cast<int32_t>(sum / 2);
        // Division truncates towards zero, so odd carries the sign of the sum: cells -2 and -1
        // give cell -1 and odd -1, which is -1.5 cells.
        const float odd = static_cast<float>(sum - 2 * static_cast<int64_t>(cell[axis]));
        local[axis] = (loLocal[axis] + hiLocal[axis]) * 0.5f + odd * size * 0.5f;
        // Cells are subtracted as integers before the conversion to float, so a small box far from
        // the origin keeps its precision.
        half[axis] = static_cast<float>(static_cast<int64_t>(hi[axis]) - lo[axis]) * size * 0.5f +
                     (hiLocal[axis] - loLocal[axis]) * 0.5f;
    }
    return KNM_OK;
}

void KnmBroadphaseContainer::ForEachProxy(const KnmBroadphaseCallback& callback) const {
    if (callback.m_routine == nullptr) return;
    if (IsTree(*this)) m_tree.Traverse(callback);
    if (IsArray(*this)) m_array.Traverse(callback);
}
void KnmBroadphaseContainer::QueryAabb(const KnmCellPoint& min, const KnmCellPoint& max,
                                       const KnmBroadphaseCallback& callback) const {
    if (IsTree(*this)) m_tree.QueryAabb(min, max, callback);
    if (IsArray(*this)) m_array.QueryAabb(min, max, callback);
}
void KnmBroadphaseContainer::CastSegment(const KnmBroadphaseSegment& segment, float radius,
                                         const KnmBroadphaseCallback& callback) const {
    if (IsTree(*this)) m_tree.CastSegment(segment, radius, callback);
    if (IsArray(*this)) m_array.CastSegment(segment, radius, callback);
}
void KnmBroadphaseContainer::QuerySphere(const KnmCellPoint& point, float radius,
                                         const KnmBroadphaseCallback& callback) const {
    if (IsTree(*this)) m_tree.QuerySphere(point, radius, callback);
    if (IsArray(*this)) m_array.QuerySphere(point, radius, callback);
}
// Copies only from the array kind; a tree yields 0. Free slots are skipped, so the output is
// packed, and out needs room for each occupied slot.
uint32_t KnmBroadphaseContainer::CopyProxies(KnmBroadphaseProxy* out) const {
    if (!IsArray(*this)) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_array.m_proxies.usedRange(); ++i)
        if (const KnmBroadphaseProxy* p = m_array.Slot(i)) out[n++] = *p;
    return n;
}

// Summed in 64 bits and narrowed at the end. For n = 100 the parts are 19216 + 800 + 32 + 3200 +
// 800 + 400 = 24448 bytes; n = 0 still needs 32 + 5 · 16 = 112.
uint32_t KnmDynamicTree_QueryBytes(uint32_t n) {
    const uint64_t nodes = n == 0 ? 32 : 192ull * n + 16;
    return static_cast<uint32_t>(nodes + AtLeast16(Knm_RoundUp16(8ull * n)) +
                                 AtLeast16(Knm_RoundUp16((2ull * n + 31) / 32 * 4)) + AtLeast16(32ull * n) +
                                 AtLeast16(Knm_RoundUp16(8ull * n)) + AtLeast16(Knm_RoundUp16(4ull * n)));
}

KnmStatus KnmDynamicTree_Init(KnmBroadphaseContainer* container, uint32_t n, void* buffer, uint32_t bytes) {
    if (container == nullptr || buffer == nullptr) return KNM_ERR_INVALID_VALUE;
    // Checked before the size is computed, because that size is narrowed to 32 bits and a huge n
    // could make it look small.
    if (n > kKnmBroadphaseMaxProxies) return KNM_ERR_OUT_OF_RANGE;
    if (bytes < KnmDynamicTree_QueryBytes(n)) return KNM_ERR_OUT_OF_BUFFER;
    // Wipes the container without clearing it first, so proxies from an earlier use are simply
    // forgotten. The kind is set last, once the tree is ready.
    std::memset(static_cast<void*>(container), 0, sizeof *container);
    container->m_tree.Init(n, buffer, bytes);
    container->m_kind = kKnmBroadphaseTree;
    return KNM_OK;
}

KnmStatus KnmProxyArray_Init(KnmBroadphaseContainer* container, uint32_t n, void* buffer, uint32_t bytes) {
    if (container == nullptr || buffer == nullptr) return KNM_ERR_INVALID_VALUE;
    if (n > kKnmBroadphaseMaxProxies) return KNM_ERR_OUT_OF_RANGE;
    // Added in 64 bits so that the extra 16 cannot wrap around.
    if (static_cast<uint64_t>(bytes) < static_cast<uint64_t>(knmProxyArrayWorkBytes(n)) + 16)
        return KNM_ERR_OUT_OF_BUFFER;
    std::memset(static_cast<void*>(container), 0, sizeof *container);
    container->m_array.Init(n, buffer, bytes);
    container->m_kind = kKnmBroadphaseArray;
    return KNM_OK;
}

KnmStatus KnmBroadphase_CheckUpdateProxiesParam(const KnmPipelineContext*,
                                                const KnmUpdateProxiesParam* param) {
    // Written as !(x > 0) so that a NaN time step is refused along with zero and negative ones.
    if (param == nullptr || param->m_states == nullptr || param->m_collidables == nullptr ||
        param->m_container == nullptr || !(param->m_timeStep > 0.0f) || param->m_options > 3)
        return KNM_ERR_INVALID_VALUE;
    if (reinterpret_cast<uintptr_t>(param->m_states) % 16 != 0 ||
        reinterpret_cast<uintptr_t>(param->m_collidables) % 16 != 0)
        return KNM_ERR_INVALID_ALIGN;
    return KNM_OK;
}

// States and collidables are parallel arrays matched by index. Bodies that leave the world or are
// turned down by the filter are normal outcomes, so the result is still KNM_OK.
KnmStatus KnmBroadphase_UpdateProxies(KnmPipelineContext* context, const KnmUpdateProxiesParam* param) {
    if (KnmStatus s = KnmBroadphase_CheckUpdateProxiesParam(context, param); s != KNM_OK) return s;
    KnmBroadphaseContainer& c = *param->m_container;
    if (!IsTree(c) && !IsArray(c)) return KNM_ERR_INVALID_TYPE;
    // Skipping this keeps the moved marks of earlier calls, so an update split over several calls,
    // such as one per group, can gather them all.
    if ((param->m_flags & kKnmUpdateSkipBegin) == 0) c.BeginUpdate();
    // A leaf is four dependent loads away (chain head, entry, value, node) and the pools scatter
    // them, so the lookups of later states start early, one stage per distance. Each state's
    // bucket is worked out once, and the leaf found at the last stage serves the update itself
    // unless the map or tree changed since (any insert, removal or callback).
    const KnmHashMap& map = IsTree(c) ? c.m_tree.m_proxyMap : c.m_array.m_proxyMap;
    const int32_t n = param->m_numStates;
    auto idAt = [&](int32_t i) { return param->m_states[i].m_rigidBodyId; };
    constexpr int32_t kAhead = 16;
    uint32_t buckets[kAhead];
    struct Found {
        int32_t leaf;
        uint32_t version;
    } found[8];           // state i + 4's entry is written before state i's is read
    uint32_t version = 0; // bumped whenever the map or tree may have changed
    const bool hashed = map.m_capacity != 0;
    const KnmHashMap::BucketFinder bucketOf(hashed ? map.m_capacity : 1);
    // A ring of the next 16 buckets. The entries stay right only while the map's capacity does not
    // change during the loop.
    auto bucketAt = [&](int32_t i) -> uint32_t& { return buckets[i % kAhead]; };
    if (hashed)
        for (int32_t i = 0; i < n && i < kAhead; ++i) {
            bucketAt(i) = bucketOf(idAt(i));
            __builtin_prefetch(&map.m_buckets[bucketAt(i)]);
        }
    for (int32_t i = 0; i < n; ++i) {
        if (hashed) {
            if (i + kAhead < n) {
                // The slot of state i + 16 is free again: state i's bucket was used at i + 4.
                bucketAt(i + kAhead) = bucketOf(idAt(i + kAhead));
                __builtin_prefetch(&map.m_buckets[bucketAt(i + kAhead)]);
            }
            if (i + 12 < n) map.PrefetchEntryAt(bucketAt(i + 12));
            if (i + 8 < n) map.PrefetchValueAt(bucketAt(i + 8), idAt(i + 8));
            if (i + 4 < n && IsTree(c)) {
                const uint32_t* leaf = map.FindAt(bucketAt(i + 4), idAt(i + 4));
                // Stores the leaf, or -1 for no proxy, with the version at the time of the lookup.
                // State 10 is looked up at i = 6 and kept in slot 2; if state 7 is re-inserted in
                // between, the version moves on and state 10 is looked up afresh.
                found[(i + 4) % 8] = {leaf != nullptr ? static_cast<int32_t>(*leaf) : -1, version};
                if (leaf != nullptr) {
                    const auto* node = reinterpret_cast<const char*>(&c.m_tree.Node(*leaf));
                    __builtin_prefetch(node);
                    __builtin_prefetch(node + 64);
                }
            }
        }
        if (i + 8 < n) {
            // States and collidables stream in order, but only some lines of each are read.
            const auto* next = reinterpret_cast<const char*>(&param->m_states[i + 8]);
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
            // Touches the state's last byte, since a state may reach into one more cache line than
            // its size suggests.
            __builtin_prefetch(next + sizeof(KnmRigidState) - 1);
            const auto* col = reinterpret_cast<const char*>(&param->m_collidables[i + 8]);
            __builtin_prefetch(col + offsetof(KnmCollidable, m_center));
            __builtin_prefetch(col + offsetof(KnmCollidable, m_pad1));
            __builtin_prefetch(col + offsetof(KnmCollidable, m_hasCoreSphere));
        }
        KnmRigidState& s = param->m_states[i];
        const KnmCollidable& col = param->m_collidables[i];
        const uint32_t id = s.m_rigidBodyId;
        // Groups apply to trees only. A state of another group is left entirely alone, so its
        // proxy is not removed either.
        const bool groupMatches =
            !IsTree(c) || param->m_group == kKnmUpdateEveryGroup || s.m_treeIndex == param->m_group;
        // A type past the mask's bits selects nothing rather than shifting out of range.
        const uint32_t kind =
            (s.m_motionType < 8 ? 1u << s.m_motionType : 0u) | (s.IsSleeping() ? 0x80u : 0u);
        // A sleeping body matches through its type's bit or through 0x80: type 1 asleep gives
        // 0x82, which both mask 0x02 and mask 0x80 select. A body with both filter words zero is
        // never eligible.
        const bool eligible = (s.m_flags & kKnmStateFlagInBroadphase) != 0 && groupMatches &&
                              (kind & param->m_updateMask) != 0 &&
                              (s.m_categoryBits | s.m_collidesWithBits) != 0;
        if (!eligible) {
            // Ineligible states lose their proxy, and that includes those left out only by the
            // update mask. A call with a narrow mask thus removes the other types of its group.
            if (groupMatches && c.HasProxy(id)) {
                c.RemoveProxy(id);
                ++version;
                MarkChanged(s);
            }
            continue;
        }
        const ProxyBox box = BoxOf(s, col, param->m_timeStep);
        KnmCellPoint min, max;
        Corners(box, &min, &max);
        // The box counts as outside as soon as it lies wholly beyond the bounds on one axis;
        // partial overlap keeps it inside.
        bool inside = true;
        for (int axis = 0; axis < 3; ++axis)
            inside = inside && KnmCellGreaterEqual(param->m_worldMax, min, axis) &&
                     KnmCellGreaterEqual(max, param->m_worldMin, axis);
        if (!inside) {
            if (param->m_outOfWorld != nullptr) param->m_outOfWorld(id, param->m_user);
            // The callback may have changed the container, so leaves found earlier are no longer
            // trusted.
            ++version;
            if ((param->m_options & kKnmLeaveWorldMakesFixed) != 0) {
                // A body turned fixed is also woken and its sleep count reset, so no sleep state
                // lingers on it.
                s.m_flags &= static_cast<uint8_t>(~kKnmStateFlagSleeping);
                s.m_motionType = kKnmMotionTypeFixed;
                s.m_sleepCount = 0;
            }
            // Asked after the callback, which may already have removed the proxy. Without this
            // option the proxy stays with its last stored box.
            if ((param->m_options & kKnmLeaveWorldRemovesProxy) != 0 && c.HasProxy(id)) c.RemoveProxy(id);
            MarkChanged(s);
            continue;
        }
        // Raised before the filter runs, for the same reason as with the out-of-world callback.
        // With a filter set, the early leaf is therefore never used and each update does its own
        // lookup.
        if (param->m_filter != nullptr) ++version;
        if (param->m_filter == nullptr || param->m_filter(id, &s, &col, param->m_user)) {
            const Found& f = found[i % 8];
            // The first four states were never looked up ahead, so their slots in found hold
            // nothing valid yet.
            const bool known = hashed && IsTree(c) && i >= 4 && f.version == version;
            if (InsertOrUpdate(c, s, box, known ? f.leaf : -2)) {
                ++version;
                MarkChanged(s);
            }
        } else if (c.HasProxy(id)) {
            c.RemoveProxy(id);
            ++version;
            MarkChanged(s);
        }
    }
    return KNM_OK;
}

// Updates or adds a single proxy without world bounds, update mask, filter or clearing of moved
// marks. A state without the in-broadphase flag is an error here, and its proxy, if any, stays.
KnmStatus KnmBroadphase_UpdateProxy(KnmBroadphaseContainer* container, KnmRigidState* state,
                                    const KnmCollidable* collidable, float timeStep) {
    if (container == nullptr || state == nullptr || collidable == nullptr) return KNM_ERR_INVALID_VALUE;
    if (!IsTree(*container) && !IsArray(*container)) return KNM_ERR_INVALID_TYPE;
    if ((state->m_flags & kKnmStateFlagInBroadphase) == 0) return KNM_ERR_INVALID_VALUE;
    if (InsertOrUpdate(*container, *state, BoxOf(*state, *collidable, timeStep))) MarkChanged(*state);
    return KNM_OK;
}
