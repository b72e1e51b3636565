/*
 * Gathers a mesh set's transforms, slots and attachments in one memory block and serves them to
 * the draw code through lazily filled caches. Setup lays out the block and chooses slots, and
 * attachments then get their objects by lookup or by hand. Each frame BeginFrame zeroes stamps and
 * refreshes poses. After that the transform getters compute an entry when its stamp is 0, push the
 * result to the GPU slot table and set the stamp to 1. The stamps do not hold the frame number, so
 * BeginFrame must run before a frame's first getter. The Prepare calls build on those getters to
 * decide whether something is drawn.
 */
#include "render/streaming/ren_static_mesh_instances.h"

#include "core/math/mat44.h"
#include "core/memory/global_operators.h"
#include "core/system/assert.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "core/threads/thread.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"
#include "render/ren/culling/ren_bounds.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/culling/ren_lod_select.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Below three quarters of the instances attached, each attached instance clears its own caches.
constexpr float kWholesaleClearShare = 0.75f;

// With no skeleton, or a negative joint, the object's own world matrix stands in for the joint's.
// Opacity and param are constants here, so with this source just the matrix and the visibility can
// change from frame to frame.
bool DefaultJointSource(goGameObject* object, int32_t joint, renStaticJointPose* out) {
    if (object == nullptr) return false;
    Mat44 m = Mat44_Identity();
    if (object->skeleton != nullptr && joint >= 0)
        anmSkeleton_GetJointWorldMatrix(object->skeleton, joint, &m);
    else
        object->transform.GetWorldMatrix(&m);
    for (int r = 0; r < 4; ++r) Vec4_Store(m.r[r], out->matrix + 4 * r);
    out->visible = goGameObject_IsAttachChainVisible(object);
    out->opacity = 1.0f;
    out->param = 0.0f;
    return true;
}
// One reader shared by all sets. It is never null, because the setter turns null back into the
// default, so UpdateAttachment calls it without a check.
renStaticJointSource g_jointSource = &DefaultJointSource;

// Row vectors: out = a x b, 4 x 4.
void Mul44(const float* a, const float* b, float* out) {
    // The product is built in a local array and copied at the end, so `out` may be the same memory
    // as `a` or `b`.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                           a[4 * i + 3] * b[12 + j];
    std::memcpy(out, r, sizeof r);
}
// A 4 x 3 transform (axes, translation) as a 4 x 4 matrix, and back.
void Widen(const float* t12, float* m16) {
    // The fourth column is 0 for the three axes and 1 for the translation row, so in a product the
    // right-hand matrix's translation reaches the position and leaves the axes alone.
    for (int r = 0; r < 4; ++r) {
        m16[4 * r] = t12[3 * r];
        m16[4 * r + 1] = t12[3 * r + 1];
        m16[4 * r + 2] = t12[3 * r + 2];
        m16[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
    }
}
// Drops the fourth column, which is again 0, 0, 0, 1 after multiplying two affine matrices, so
// nothing is lost.
void Narrow(const float* m16, float* t12) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) t12[3 * r + c] = m16[4 * r + c];
}
float Length3(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
// The factor by which a sphere's radius must grow under the matrix. With perpendicular axes of
// lengths 1, 2 and 3 it is 3, which covers the stretched sphere in every direction.
float LargestAxis(const float* m16) {
    return std::max({Length3(m16), Length3(m16 + 4), Length3(m16 + 8)});
}
// Motion is the change of the translation row alone; a joint that turns in place gives a zero
// delta.
void TranslationDelta(const float* current16, const float* previous16, float* delta4) {
    delta4[0] = current16[12] - previous16[12];
    delta4[1] = current16[13] - previous16[13];
    delta4[2] = current16[14] - previous16[14];
    delta4[3] = 0.0f;
}
// The less-than test turns down both markers at the top of the range, "never asked" and "asked,
// table full", so a slot that passes can be written to.
bool RealSlot(uint16_t slot) {
    return slot < kRenGpuSlotNone;
}
// A null bit array counts as all bits set. Otherwise bit 70, for example, is bit 6 of word 1.
bool BitSet(const uint64_t* bits, uint32_t i) {
    return bits == nullptr || (bits[i >> 6] >> (i & 63) & 1) != 0;
}

// Rounds the cursor up to the alignment, which must be a power of two, then moves it past `count`
// elements. From address 13, three 4-byte values aligned to 4 start at 16 and leave the cursor at
// 28. Nothing is written through the pointer, so the same function can measure from a null cursor.
template <class T> T* Place(uint8_t*& cursor, size_t count, size_t alignment) {
    auto address = reinterpret_cast<uintptr_t>(cursor);
    address = (address + alignment - 1) & ~(uintptr_t{alignment} - 1);
    cursor = reinterpret_cast<uint8_t*>(address + count * sizeof(T));
    return reinterpret_cast<T*>(address);
}

} // namespace

void renStaticMeshInstances_SetJointSource(renStaticJointSource source) {
    g_jointSource = source != nullptr ? source : &DefaultJointSource;
}

// The test multiplies instead of dividing, so a flat transform needs no special case. Axis lengths
// 1, 1, 10 pass; 1, 1, 11 fail, and so does any transform with a zero axis.
bool renStaticUsesSecondarySlot(const float t[12]) {
    const float x = Length3(t), y = Length3(t + 3), z = Length3(t + 6);
    const float smallest = std::min({x, y, z});
    const float largest = std::max({x, y, z});
    return smallest != 0.0f && largest <= 10.0f * smallest;
}

renStaticMeshInstances::~renStaticMeshInstances() {
    Free();
}

// Slots go back first, because the arrays that hold their numbers live in the block being freed.
// Does nothing without a block, so Setup can call it the first time too.
void renStaticMeshInstances::Free() {
    if (block_ == nullptr) return;
    ReleaseSlots();
    Mem_GlobalFree(block_);
    block_ = nullptr;
    data_ = nullptr;
}

// Keeps the `data` pointer, and even the destructor reads counts through it, so the data must
// outlive this object. The instance count must not exceed kRenStaticMeshMaxInstances, the size of
// the two pair arrays on the stack. After a failed allocation `data_` stays null.
bool renStaticMeshInstances::Setup(const renStaticMeshData* data) {
    TB_ASSERT(Thread_IsMainThread(), "renStaticMeshInstances::Setup off the main thread");
    Free();
    const uint32_t instances = data->instanceCount;
    const uint32_t parts = data->partCount;
    const uint32_t nodes = data->nodeCount;

    // The distinct (object, joint) pairs, the attached instances and the nodes they span.
    uint64_t pairIds[kRenStaticMeshMaxInstances];
    int32_t pairJoints[kRenStaticMeshMaxInstances];
    uint32_t pairs = 0, attached = 0, spanned = 0;
    for (uint32_t i = 0; i < instances; ++i) {
        const uint64_t id = data->InstanceObjectId(i);
        // Object id 0 means the instance is not attached.
        if (id == 0) continue;
        const int32_t joint = data->InstanceJoint(i);
        // Instances on the same object and joint share one attachment, so its pose is read for all
        // of them together. Pairs are numbered in order of first appearance.
        uint32_t p = 0;
        while (p < pairs && !(pairIds[p] == id && pairJoints[p] == joint)) ++p;
        if (p == pairs) {
            pairIds[pairs] = id;
            pairJoints[pairs++] = joint;
        }
        ++attached;
        // Spans are added per attached instance even if two instances use the same nodes, since
        // each needs its own moved copy.
        spanned += data->InstanceNodeSpan(i);
    }

    // Measure, then place in one block.
    uint8_t* cursor = nullptr;
    // The measuring pass. Its types, counts, alignments and order must match the placing calls
    // further down one for one; an array added to one list and not to the other makes the block
    // too small.
    auto layout = [&](bool place) {
        Place<int16_t>(cursor, parts, 2);
        Place<int32_t>(cursor, instances, 4);
        Place<Attachment>(cursor, pairs, alignof(Attachment));
        Place<renStaticAttachedInstance>(cursor, attached, 16);
        Place<float>(cursor, size_t{spanned} * 12, 16);
        Place<uint32_t>(cursor, attached, 4);
        Place<uint32_t>(cursor, spanned, 4);
        Place<uint16_t>(cursor, instances, 2);
        Place<uint16_t>(cursor, nodes, 2);
        Place<float>(cursor, size_t{nodes} * 12, 16);
        (void)place;
    };
    layout(false);
    // The cursor started at null, so its final address is the byte count. The offsets match those
    // of the placing pass because both start on a 16-byte boundary.
    const size_t bytes = reinterpret_cast<uintptr_t>(cursor) + alignof(Attachment);
    block_ = Mem_GlobalAlloc(bytes, 16);
    if (block_ == nullptr) {
        tb::DebugPrintf("renStaticMeshInstances: no memory for %u instances and %u parts\n", instances,
                        parts);
        return false;
    }
    // Zeroed stamps mean "not cached", so the first getter call computes its entry.
    std::memset(block_, 0, bytes);
    cursor = static_cast<uint8_t*>(block_);
    attachedNode_ = Place<int16_t>(cursor, parts, 2);
    attachmentIndex_ = Place<int32_t>(cursor, instances, 4);
    attachments_ = Place<Attachment>(cursor, pairs, alignof(Attachment));
    attachedBlock_ = Place<renStaticAttachedInstance>(cursor, attached, 16);
    attachedNodeBlock_ = Place<float>(cursor, size_t{spanned} * 12, 16);
    instanceStamp_ = Place<uint32_t>(cursor, attached, 4);
    nodeStamp_ = Place<uint32_t>(cursor, spanned, 4);
    secondarySlot_ = Place<uint16_t>(cursor, instances, 2);
    primarySlot_ = Place<uint16_t>(cursor, nodes, 2);
    nodeTransforms_ = Place<float>(cursor, size_t{nodes} * 12, 16);
    for (uint32_t n = 0; n < nodes; ++n) data->NodeTransform(n, nodeTransforms_ + size_t{n} * 12);
    // Zero is a valid place, index and slot, so these four arrays need their own "none" values
    // over the cleared memory.
    std::fill_n(attachedNode_, parts, int16_t{-1});
    std::fill_n(attachmentIndex_, instances, kRenStaticNotAttached);
    std::fill_n(secondarySlot_, instances, kRenStaticNoSlot);
    std::fill_n(primarySlot_, nodes, kRenStaticNoSlot);
    for (uint32_t p = 0; p < pairs; ++p) {
        // The block is raw memory, so each attachment is constructed in place to give its cache
        // the default values. Free runs no destructors, so Attachment must not come to own
        // anything.
        new (&attachments_[p]) Attachment{pairIds[p], nullptr, {}};
        attachments_[p].cache.joint = -1;
    }
    data_ = data;
    attachmentCount_ = pairs;
    attachedInstances_ = attached;
    spannedNodes_ = spanned;
    poseReads_ = 0;
    wholesaleClears_ = 0;

    // Running totals that hand out places in the attached arrays. They must advance exactly as the
    // counting loop did, or places would run past the arrays.
    uint32_t attachedPosition = 0, spanSoFar = 0;
    const float zero[4] = {};
    for (uint32_t i = 0; i < instances; ++i) {
        const uint32_t first = data->InstanceFirstPart(i);
        const uint32_t end = data->InstanceEndPart(i);
        float matrix[16];
        data->InstanceMatrix(i, matrix);
        // Parts that take their scale from the instance: the node's axes become the instance's.
        for (uint32_t k = first; k < end; ++k) {
            // Parts with neither of the two low flag bits keep the node axes from the data.
            if ((data->PartFlags(k) & 0x3) == 0) continue;
            const uint8_t* primitive = data->Primitive(data->PrimitiveOfPart(k));
            float extents[3];
            std::memcpy(extents, primitive + 16, sizeof extents);
            // The largest of the primitive's three extents scales all three axes: extents 1, 2 and
            // 4 make each node axis the instance's axis times 4. The node's translation is left as
            // it was.
            const float s = std::max({extents[0], extents[1], extents[2]});
            float* t = nodeTransforms_ + size_t{data->NodeOfPart(k)} * 12;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) t[3 * r + c] = matrix[4 * r + c] * s;
        }
        const uint64_t id = data->InstanceObjectId(i);
        if (id != 0) {
            const int32_t joint = data->InstanceJoint(i);
            uint32_t p = 0;
            while (!(pairIds[p] == id && pairJoints[p] == joint)) ++p;
            // Position in the high half, attachment in the low half: position 3 with attachment 2
            // gives 0x00030002. AttachmentOf and the `>> 16` in the getters undo this.
            attachmentIndex_[i] = static_cast<int32_t>(attachedPosition << 16 | p);
            ++attachedPosition;
            if (first < end) {
                // Places count from the first part's node. With base 40 and 5 nodes already
                // spanned, a part on node 42 gets place 42 - 40 + 5 = 7. Places are stored in 16
                // signed bits, so they must stay at or below 32767.
                const uint32_t base = data->NodeOfPart(first);
                for (uint32_t k = first; k < end; ++k) {
                    const uint32_t node = data->NodeOfPart(k);
                    // Parts out of node order have no place in the span: they keep the data's.
                    if (node >= base && node - base < data->InstanceNodeSpan(i))
                        attachedNode_[k] = static_cast<int16_t>(node - base + spanSoFar);
                }
            }
            // Advances even for an instance without parts, because the counting loop included its
            // span.
            spanSoFar += data->InstanceNodeSpan(i);
        }
        if (first >= end) continue;
        // An instance whose first and last parts sit on different nodes is culled as a whole
        // through a secondary slot. With a single node the shape of its transform decides, and a
        // flat or very long one gets a primary slot instead.
        bool secondary = data->NodeOfPart(first) != data->NodeOfPart(end - 1);
        if (!secondary) {
            float t[12];
            NodeTransform(data->NodeOfPart(first), t);
            secondary = renStaticUsesSecondarySlot(t);
            if (!secondary) {
                const uint32_t node = data->NodeOfPart(first);
                // Another instance may already have given this node a slot; a second request would
                // lose the first one.
                if (primarySlot_[node] == kRenStaticNoSlot) StoreNodeSlot(node, t, zero);
            }
        }
        if (secondary) {
            const uint16_t slot = renGpuSlotTable::AllocSecondarySlot();
            secondarySlot_[i] = slot;
            float sphere[4];
            data->InstanceSphere(i, sphere);
            // Only a changed sphere marks the slot dirty (the table compares).
            if (RealSlot(slot)) renGpuSlotTable::SetSecondaryBounds(slot, sphere, zero);
        }
    }
    return true;
}

void renStaticMeshInstances::NodeTransform(uint32_t node, float out[12]) const {
    std::memcpy(out, nodeTransforms_ + size_t{node} * 12, 12 * sizeof(float));
}

void renStaticMeshInstances::StoreNodeSlot(uint32_t node, const float transform[12], const float delta[4]) {
    const uint16_t slot = renGpuSlotTable::AllocPrimarySlot();
    // Stored even when the table is full. The node then no longer reads as "never asked", so
    // EnsureNodeSlot does not ask again for it.
    primarySlot_[node] = slot;
    if (RealSlot(slot)) renGpuSlotTable::SetTransform(slot, transform, delta);
}

// The first instance of a shared attachment does the lookup and sets the cache's joint, which
// makes the other instances skip it.
void renStaticMeshInstances::ResolveAttachments(wadContext* package) {
    if (attachmentCount_ == 0 || package == nullptr) return;
    for (uint32_t i = 0; i < data_->instanceCount; ++i) {
        if (!IsAttached(i)) continue;
        Attachment& a = attachments_[AttachmentOf(i)];
        if (a.cache.joint != -1) continue;
        // The result counts only if it is a real node that holds exactly this id.
        HashIdNode* node = package->objectsByPath.Find(a.id);
        if (node != nullptr && node != HashIdTree_Nil() && node->key == a.id)
            a.object = static_cast<goGameObject*>(node->value);
        // Set even when no object was found. The attachment then keeps a null object, and its
        // instances are drawn where the data puts them.
        a.cache.joint = data_->InstanceJoint(i);
    }
}

// Also fills in the joint, so a later ResolveAttachments passes over this attachment and keeps the
// given object. Instances that share an attachment have the same joint, so the repeated write
// changes nothing. An index out of range is ignored.
void renStaticMeshInstances::SetAttachmentObject(uint32_t attachment, goGameObject* object) {
    if (attachment >= attachmentCount_) return;
    attachments_[attachment].object = object;
    for (uint32_t i = 0; i < data_->instanceCount; ++i)
        if (IsAttached(i) && AttachmentOf(i) == attachment)
            attachments_[attachment].cache.joint = data_->InstanceJoint(i);
}

const renStaticMeshAttachmentCache* renStaticMeshInstances::UpdateAttachment(uint32_t attachment,
                                                                             uint32_t frame) {
    Attachment& a = attachments_[attachment];
    renStaticMeshAttachmentCache& c = a.cache;
    // `updated` is tested too, because `frame` starts at 0 and would otherwise match a first call
    // in frame 0.
    if (c.updated != 0 && c.frame == frame) return &c;
    // Must come before the new pose is stored. If the pose turns out unchanged or unavailable,
    // previous equals current and the attachment shows no motion.
    std::memcpy(c.previous, c.current, sizeof c.previous);
    renStaticJointPose pose{};
    ++poseReads_;
    if (g_jointSource(a.object, c.joint, &pose)) {
        // The first pose is always taken, whatever the zeroed cache holds. Later an identical pose
        // skips the copies and the axis lengths.
        const bool changed = c.updated == 0 || (c.visible != 0) != pose.visible ||
                             c.opacity != pose.opacity || c.param != pose.param ||
                             std::memcmp(c.current, pose.matrix, sizeof c.current) != 0;
        if (changed) {
            std::memcpy(c.current, pose.matrix, sizeof c.current);
            // After a skipped frame there is no previous pose to move from: zero motion.
            if (c.updated == 0 || frame != c.frame + 1)
                std::memcpy(c.previous, pose.matrix, sizeof c.previous);
            c.visible = pose.visible ? 1 : 0;
            c.opacity = pose.opacity;
            c.param = pose.param;
            c.largestAxis = LargestAxis(c.current);
        }
        c.updated = 1;
    }
    // Recorded even when the source gave no pose; the last matrix, visibility and opacity then
    // stay in use.
    c.frame = frame;
    return &c;
}

// An attached instance left out of `visibleBits` may keep its old stamp, and its getters would
// then return an earlier frame's values. Ask just for instances whose bit was set; null bits stand
// for all.
void renStaticMeshInstances::BeginFrame(uint32_t frame, const uint64_t* visibleBits) {
    if (attachmentCount_ == 0) return;
    const uint32_t instances = data_->instanceCount;
    // With 100 instances, 75 attached ones clear everything with two memsets, while 74 go through
    // the visible instances one by one.
    if (static_cast<float>(attachedInstances_) >= kWholesaleClearShare * static_cast<float>(instances)) {
        std::memset(instanceStamp_, 0, sizeof(uint32_t) * attachedInstances_);
        std::memset(nodeStamp_, 0, sizeof(uint32_t) * spannedNodes_);
        ++wholesaleClears_;
    } else {
        for (uint32_t i = 0; i < instances; ++i) {
            if (!IsAttached(i) || !BitSet(visibleBits, i)) continue;
            instanceStamp_[static_cast<uint32_t>(attachmentIndex_[i]) >> 16] = 0;
            for (uint32_t k = data_->InstanceFirstPart(i); k < data_->InstanceEndPart(i); ++k)
                if (attachedNode_[k] >= 0) nodeStamp_[attachedNode_[k]] = 0;
        }
    }
    // Reads the poses up front, so the getters later in the frame find them ready. Attachments
    // without an object are skipped, as their instances use the data's transforms.
    for (uint32_t i = 0; i < instances; ++i) {
        if (!IsAttached(i) || !BitSet(visibleBits, i)) continue;
        const uint32_t a = AttachmentOf(i);
        if (attachments_[a].object != nullptr) UpdateAttachment(a, frame);
    }
}

// Also null for an attached instance whose object is missing, so callers need the data's matrix
// and sphere as a fallback. The returned entry is overwritten when it is next recomputed.
const renStaticAttachedInstance* renStaticMeshInstances::GetAttachedInstanceTransform(uint32_t instance,
                                                                                      uint32_t frame) {
    if (!IsAttached(instance)) return nullptr;
    const uint32_t position = static_cast<uint32_t>(attachmentIndex_[instance]) >> 16;
    renStaticAttachedInstance& out = attachedBlock_[position];
    if (instanceStamp_[position] != 0) return &out;
    const Attachment& a = attachments_[AttachmentOf(instance)];
    if (a.object == nullptr) return nullptr; // drawn with its record's matrix
    const renStaticMeshAttachmentCache* c = UpdateAttachment(AttachmentOf(instance), frame);
    float matrix[16], sphere[4];
    data_->InstanceMatrix(instance, matrix);
    data_->InstanceSphere(instance, sphere);
    // Vectors are rows, so the instance matrix comes first: it places the instance relative to the
    // joint, and the joint's matrix carries it into the world.
    Mul44(matrix, c->current, out.world);
    Mul44(matrix, c->previous, out.previous);
    // The centre as the first row of an otherwise zero matrix. Its fourth value of 1 lets the
    // joint's translation apply, and just the first row of the product is used.
    const float centre[16] = {sphere[0], sphere[1], sphere[2], 1.0f};
    float moved[16];
    Mul44(centre, c->current, moved);
    out.sphere[0] = moved[0];
    out.sphere[1] = moved[1];
    out.sphere[2] = moved[2];
    // A radius of 2 on a joint whose largest axis is 1.5 becomes 3.
    out.sphere[3] = sphere[3] * c->largestAxis;
    const uint16_t slot = secondarySlot_[instance];
    if (RealSlot(slot)) {
        float delta[4];
        TranslationDelta(c->current, c->previous, delta);
        renGpuSlotTable::SetSecondaryBounds(slot, out.sphere, delta);
    }
    instanceStamp_[position] = 1;
    return &out;
}

// Parts with no place, no attachment or no object get the set's own transform. Otherwise the moved
// transform is computed once and shared by the instance's parts on the same node.
void renStaticMeshInstances::GetNodeTransform(uint32_t part, uint32_t frame, float out[12]) {
    const uint32_t node = data_->NodeOfPart(part);
    const int16_t place = attachedNode_[part];
    const uint32_t instance = data_->InstanceOfPart(part);
    if (place < 0 || !IsAttached(instance) || attachments_[AttachmentOf(instance)].object == nullptr) {
        NodeTransform(node, out);
        return;
    }
    float* cached = attachedNodeBlock_ + size_t(place) * 12;
    if (nodeStamp_[place] == 0) {
        const renStaticMeshAttachmentCache* c = UpdateAttachment(AttachmentOf(instance), frame);
        float t[12], wide[16], moved[16];
        NodeTransform(node, t);
        Widen(t, wide);
        Mul44(wide, c->current, moved);
        Narrow(moved, cached);
        // A node without a slot yet is passed over here; EnsureNodeSlot stores this same transform
        // when it makes one.
        if (RealSlot(primarySlot_[node])) {
            float delta[4];
            TranslationDelta(c->current, c->previous, delta);
            renGpuSlotTable::SetTransform(primarySlot_[node], cached, delta);
        }
        nodeStamp_[place] = 1;
    }
    std::memcpy(out, cached, 12 * sizeof(float));
}

// An attachment with an object counts as hidden until a first pose has been read. One without an
// object is visible, since the data's transform is used for it.
bool renStaticMeshInstances::IsAttachmentVisible(uint32_t instance) const {
    if (!IsAttached(instance)) return true;
    const Attachment& a = attachments_[AttachmentOf(instance)];
    return a.object == nullptr || (a.cache.updated != 0 && a.cache.visible != 0);
}

// Returns what the last pose read left and does not refresh it. Before any pose this is the
// cache's default, 1.0.
float renStaticMeshInstances::GetAttachmentOpacity(uint32_t part) const {
    const uint32_t instance = data_->InstanceOfPart(part);
    return IsAttached(instance) ? attachments_[AttachmentOf(instance)].cache.opacity : 1.0f;
}

float renStaticMeshInstances::GetAttachmentParam(uint32_t part) const {
    const uint32_t instance = data_->InstanceOfPart(part);
    return IsAttached(instance) ? attachments_[AttachmentOf(instance)].cache.param : 0.0f;
}

bool renStaticMeshInstances::PrepareNodeDraw(uint32_t part, uint32_t frame, const renStaticCullView& view,
                                             uint32_t mask, uint32_t* outMask) {
    float t[12];
    GetNodeTransform(part, frame, t);
    const uint32_t node = data_->NodeOfPart(part);
    // A zero mask leaves the GPU results out, and the planes alone decide.
    if (mask != 0) {
        if (primarySlot_[node] == kRenStaticNoSlot) {
            // A slot made just now has no result to go by, so this call falls through to the plane
            // test.
            EnsureNodeSlot(part, frame);
        } else {
            const uint32_t g = renGpuSlotTable::GetVisibilityMask(primarySlot_[node]);
            // The radius is the root of the summed squares of the axes. Perpendicular axes of
            // length 1, 2 and 2 give 3, the distance from the centre to a corner at the sum of the
            // axes.
            const float sphere[4] = {t[9], t[10], t[11],
                                     std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2] + t[3] * t[3] +
                                               t[4] * t[4] + t[5] * t[5] + t[6] * t[6] + t[7] * t[7] +
                                               t[8] * t[8])};
            if (g != kRenGpuMaskNoResult && view.view != nullptr &&
                !renScreenSizeVisible(sphere, view.screenSizeTest, *view.view)) {
                *outMask = g;
                // With mask 0b0110, a GPU mask of 0b0100 draws the node and 0b1001 does not.
                return (mask & g) != 0;
            }
        }
    }
    *outMask = kRenGpuMaskNoResult;
    renObb box;
    box.axis[0] = Vec4_Set(t[0], t[1], t[2], 0.0f);
    box.axis[1] = Vec4_Set(t[3], t[4], t[5], 0.0f);
    box.axis[2] = Vec4_Set(t[6], t[7], t[8], 0.0f);
    box.centre = Vec4_Set(t[9], t[10], t[11], 1.0f);
    return renObbInPlanes(box, view.planes, view.planeCount);
}

bool renStaticMeshInstances::PrepareInstanceDraw(uint32_t instance, uint32_t frame,
                                                 const renStaticCullView& view, uint32_t mask,
                                                 uint32_t* outMask) {
    // Tested before any transform work, so a hidden attachment costs no matrix products.
    if (IsAttached(instance) && !IsAttachmentVisible(instance)) {
        *outMask = 0;
        return false;
    }
    float sphere[4];
    // Besides giving the sphere, this call refreshes the secondary slot's bounds if the entry was
    // not cached.
    const renStaticAttachedInstance* attached = GetAttachedInstanceTransform(instance, frame);
    if (attached != nullptr)
        std::memcpy(sphere, attached->sphere, sizeof sphere);
    else
        data_->InstanceSphere(instance, sphere);
    const uint16_t slot = secondarySlot_[instance];
    // Unlike nodes, an instance without a secondary slot gets none here; it goes straight to the
    // plane test.
    if (mask != 0 && slot != kRenStaticNoSlot) {
        const uint32_t g = renGpuSlotTable::GetSecondaryVisibilityMask(slot);
        if (g != kRenGpuMaskNoResult && view.view != nullptr &&
            !renScreenSizeVisible(sphere, view.screenSizeTest, *view.view)) {
            *outMask = g;
            return (mask & g) != 0;
        }
    }
    *outMask = kRenGpuMaskNoResult;
    return renSphereInPlanes(Vec4_Set(sphere[0], sphere[1], sphere[2], sphere[3]), view.planes,
                             view.planeCount);
}

uint16_t renStaticMeshInstances::EnsureNodeSlot(uint32_t part, uint32_t frame) {
    const uint32_t node = data_->NodeOfPart(part);
    if (primarySlot_[node] == kRenStaticNoSlot) {
        float t[12];
        const float zero[4] = {};
        // The transform is read before the slot exists, so it is stored once, by StoreNodeSlot.
        // The zero delta means a new slot starts without motion.
        GetNodeTransform(part, frame, t);
        StoreNodeSlot(node, t, zero);
    }
    return primarySlot_[node];
}

// Does nothing before Setup, and clamps `endPart` to the part count. A node shared by several
// instances loses its slot as soon as one of its parts qualifies.
void renStaticMeshInstances::FreeNodeSlots(uint32_t firstPart, uint32_t endPart, bool onlySlottedInstances) {
    if (data_ == nullptr) return;
    endPart = std::min(endPart, data_->partCount);
    uint32_t previous = ~0u;
    for (uint32_t k = firstPart; k < endPart; ++k) {
        if (onlySlottedInstances && secondarySlot_[data_->InstanceOfPart(k)] == kRenStaticNoSlot) continue;
        const uint32_t node = data_->NodeOfPart(k);
        // Skips just direct repeats. For nodes 4, 4, 5, 4 the last 4 is looked at again, but its
        // slot already reads as none, so it is not freed twice.
        if (node == previous) continue;
        previous = node;
        if (primarySlot_[node] == kRenStaticNoSlot) continue;
        renGpuSlotTable::FreePrimarySlot(primarySlot_[node]);
        // Back to "never asked", so the next draw of the node can get a new slot.
        primarySlot_[node] = kRenStaticNoSlot;
    }
}

// Reads the slot arrays, so it must run while the block exists. Afterwards primary slots come back
// on demand, but secondary slots are handed out in Setup alone.
void renStaticMeshInstances::ReleaseSlots() {
    if (data_ == nullptr) return;
    FreeNodeSlots(0, data_->partCount, false);
    for (uint32_t i = 0; i < data_->instanceCount; ++i) {
        if (secondarySlot_[i] == kRenStaticNoSlot) continue;
        renGpuSlotTable::FreeSecondarySlot(secondarySlot_[i]);
        secondarySlot_[i] = kRenStaticNoSlot;
    }
}
