/*
 * Turns model records from resource data into drawable state, in two layers. renModelClientParm
 * holds what its instances have in common (material definitions, GPU buffers, draw slots) and is
 * filled by ResolveDependencies once its links are known. renModel is one instance on a game
 * object, with its own material instances, GPU slots, bounds and, after a material swap, draw
 * slots. Both reach primitives by walking the raw model data, which checks each offset before
 * handing out a record. Draw jobs read a model's slots, so swapping and teardown first wait for
 * pending jobs when frame data is bound.
 */
#include "render/streaming/ren_model.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_tag.h"
#include "core/memory/pooled_list.h"
#include "core/reflection/half_float.h"
#include "core/system/assert.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_mip_requests.h"
#include "render/ren/scene/ren_model_hooks.h"
#include "render/ren/scene/ren_psd_pool.h"
#include "render/ren/views/ren_frame_blocks.h"
#include "render/streaming/streamed_lod_manager.h"
#include "render/streaming/streamed_tex.h"
#include "render/textures/texture_server.h"
#include "resources/wad_chunk.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

namespace {

uint16_t Load16(const uint8_t* p) {
    return LoadLe16(p);
}
uint32_t Load32(const uint8_t* p) {
    return LoadLe32(p);
}
int32_t LoadI32(const uint8_t* p) {
    return static_cast<int32_t>(LoadLe32(p));
}

// The copy of a record follows a prefix with its length and the resource block's size.
constexpr uint32_t kCopyMagic = 0x4D444C43u; // "CLDM"
// Sits directly before the copied record. Being exactly 16 bytes, it leaves the record after it on
// the same 16-byte alignment as the allocation.
struct alignas(16) CopyPrefix {
    uint32_t magic;
    uint32_t length;
    uint64_t blockBytes;
};
static_assert(sizeof(CopyPrefix) == 16);

// Steps back 16 bytes from the copy and accepts the prefix only if the magic matches. Those 16
// bytes are read before anything is known about them, so the pointer must have readable memory in
// front of it.
CopyPrefix* PrefixOf(const svrClientParm* copy) {
    if (copy == nullptr) return nullptr;
    auto* prefix = reinterpret_cast<CopyPrefix*>(reinterpret_cast<uintptr_t>(copy) - sizeof(CopyPrefix));
    return prefix->magic == kCopyMagic ? prefix : nullptr;
}

// Head of an intrusive doubly linked list. A block is linked by the renModel constructor and
// unlinked by its destructor, so the model owns the memory and the list only threads through it.
renEffectParamBlock* g_effectBlocks = nullptr;
int32_t g_effectBlockCount = 0;

void LinkEffectBlock(renEffectParamBlock* block) {
    block->prev = nullptr;
    block->next = g_effectBlocks;
    if (g_effectBlocks != nullptr) g_effectBlocks->prev = block;
    g_effectBlocks = block;
    ++g_effectBlockCount;
}
// The block must be on the list: one without a prev is taken to be the head. Its own prev and next
// are left as they were, which is fine because its owner frees it next.
void UnlinkEffectBlock(renEffectParamBlock* block) {
    if (block->prev != nullptr)
        block->prev->next = block->next;
    else
        g_effectBlocks = block->next;
    if (block->next != nullptr) block->next->prev = block->prev;
    --g_effectBlockCount;
}

// A primitive's index must name a place in its resources; anything else is skipped.
bool Owns(const renPrimResources& r, const renPrimitive* p) {
    return p->index < static_cast<uint32_t>(r.primitiveCount);
}

} // namespace

// renSlotList

renSlotList::renSlotList() : allocator_(Mem_HeapsUp() ? Mem_GetCurrentHeap() : nullptr) {
    std::memset(inline_, 0, sizeof inline_);
}

renSlotList::~renSlotList() {
    Clear();
}

// Sets the capacity to exactly the larger of n, the inline size and the current count, so it can
// shrink as well as grow but never drops a held value. On a failed allocation it returns false and
// the list is unchanged.
bool renSlotList::Reserve(uint32_t n) {
    const uint32_t want = std::max({kInline, n, count_});
    if (want == capacity_) return true;
    // Getting here means the capacity is above the inline size, so a heap array is held. The count
    // is at most want, so keep has room for it. The values pass through the stack because the heap
    // array is freed before inline_ is written.
    if (want <= kInline) {
        uint16_t keep[kInline];
        std::copy_n(array_, count_, keep);
        Mem_GlobalFree(array_);
        std::copy_n(keep, count_, inline_);
        capacity_ = kInline;
        return true;
    }
    void* memory = allocator_ != nullptr ? Mem_HeapAlloc(allocator_, want * sizeof(uint16_t), 16)
                                         : Mem_GlobalAlloc(want * sizeof(uint16_t), 16);
    if (memory == nullptr) return false;
    auto* values = static_cast<uint16_t*>(memory);
    std::copy_n(Data(), count_, values);
    if (!IsInline()) Mem_GlobalFree(array_);
    array_ = values;
    capacity_ = want;
    return true;
}

// Grows by a single element, so a run of pushes reallocates each time once the inline room is used
// up; call Reserve first when the count is known. On false the value was not stored and the caller
// still owns whatever it stands for.
bool renSlotList::Push(uint16_t value) {
    if (count_ == capacity_ && !Reserve(capacity_ + 1)) return false;
    Data()[count_++] = value;
    return true;
}

// Releases the list's memory, not what the values name. The renModel destructor hands its GPU
// slots back to the slot table before it calls this.
void renSlotList::Clear() {
    if (!IsInline()) Mem_GlobalFree(array_);
    capacity_ = kInline;
    count_ = 0;
    std::memset(inline_, 0, sizeof inline_);
}

// Model data

uint32_t renModelData::NodeCount() const {
    // A block too short to reach its node table counts as having no nodes, so loops over the nodes
    // simply do nothing.
    if (bytes == nullptr || size < kModelDataNodes) return 0;
    return Load16(bytes + kModelDataNodeCount);
}

// The joint is the first 16-bit word of the node record. -1 means the node does not exist or its
// record does not fit in the data.
int32_t renModelData::NodeJoint(uint32_t node) const {
    const int64_t at = NodeOffset(node);
    return at < 0 ? -1 : Load16(bytes + at);
}

// Joint 0 is also the answer when there is no data, so the result alone does not tell whether data
// was present.
int32_t renModelData::RootJoint() const {
    return bytes != nullptr && size >= kModelDataNodes ? Load16(bytes + kModelDataRootJoint) : 0;
}

// The stored order is radius first, then the centre; the renModel constructor reorders it. Missing
// or short data gives a zero sphere.
void renModelData::Sphere(float out[4]) const {
    if (bytes == nullptr || size < kModelDataSphere + 16) {
        std::fill_n(out, 4, 0.0f);
        return;
    }
    std::memcpy(out, bytes + kModelDataSphere, 16);
}

// The node table holds signed 32-bit offsets from the start of the data. The table entry is
// checked before it is read and the record it names before it is returned, in 64-bit arithmetic so
// that large values cannot wrap past the size test.
int64_t renModelData::NodeOffset(uint32_t node) const {
    if (node >= NodeCount() || uint64_t{kModelDataNodes} + 4 * (uint64_t{node} + 1) > size) return -1;
    const int32_t offset = LoadI32(bytes + kModelDataNodes + 4 * node);
    if (offset < 0 || uint64_t(offset) + kModelNodeBytes > size) return -1;
    return offset;
}

// The bound-joint records start right behind the node table, so their position moves with the node
// count. The stored count is cut down to the whole records that fit in the remaining bytes.
uint32_t renModelData::BoundJointCount() const {
    if (bytes == nullptr || size < kModelDataNodes) return 0;
    const uint64_t first = kModelDataNodes + 4 * uint64_t{NodeCount()};
    const uint64_t count = Load16(bytes + kModelDataBoundJoints);
    if (first >= size) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(count, (size - first) / kModelBoundJointBytes));
}

// A record is a joint index, a radius and a centre, 20 bytes in all. They are copied bytewise, so
// the data needs no particular alignment. On false none of the outputs is written.
bool renModelData::BoundJoint(uint32_t i, uint32_t* joint, float* radius, float centre[3]) const {
    if (i >= BoundJointCount()) return false;
    const uint8_t* p =
        bytes + kModelDataNodes + 4 * uint64_t{NodeCount()} + uint64_t{i} * kModelBoundJointBytes;
    std::memcpy(joint, p, 4);
    std::memcpy(radius, p + 4, 4);
    std::memcpy(centre, p + 8, 12);
    return true;
}

namespace {

// The distance is subtracted from a model's LOD switch distances, so a larger one makes its LODs
// switch nearer.
struct LodBiasEntry {
    uint64_t hash;
    float distance;
};
#define WYRM_BIAS(name, distance)                                                                            \
    { StringHash64NoCase(name), distance }
constexpr LodBiasEntry kLodBias[] = {
    WYRM_BIAS("MDL_bandit00", 1.0f),       WYRM_BIAS("MDL_bandithuman00", 1.0f),
    WYRM_BIAS("MDL_brawler00", 1.0f),      WYRM_BIAS("MDL_crawler00", 1.0f),
    WYRM_BIAS("MDL_crawler10", 1.0f),      WYRM_BIAS("MDL_darkone00", 1.0f),
    WYRM_BIAS("MDL_darkoneelite00", 1.0f), WYRM_BIAS("MDL_fanatic00", 1.0f),
    WYRM_BIAS("MDL_flyer00", 1.0f),        WYRM_BIAS("MDL_flyer10", 1.0f),
    WYRM_BIAS("MDL_golem00", 1.0f),        WYRM_BIAS("MDL_golem10", 1.0f),
    WYRM_BIAS("MDL_golem20", 1.0f),        WYRM_BIAS("MDL_golem30", 1.0f),
    WYRM_BIAS("MDL_jotunn00", 2.0f),       WYRM_BIAS("MDL_jotunn10", 2.0f),
    WYRM_BIAS("MDL_projection00", 1.0f),   WYRM_BIAS("MDL_projection20", 1.0f),
    WYRM_BIAS("MDL_traveler00", 1.0f),     WYRM_BIAS("MDL_troll00", 2.0f),
    WYRM_BIAS("MDL_troll10", 2.0f),        WYRM_BIAS("MDL_troll20", 2.0f),
    WYRM_BIAS("MDL_troll30", 2.0f),        WYRM_BIAS("MDL_witch00", 1.0f),
    WYRM_BIAS("MDL_witch10", 1.0f),        WYRM_BIAS("MDL_witch20", 1.0f),
    WYRM_BIAS("MDL_wolf00", 1.0f),
};
#undef WYRM_BIAS
// Adding or removing a row above means changing this number too.
static_assert(std::size(kLodBias) == 27);

} // namespace

// Zero serves both as "no bias" and "not in the table". A hash of 0 is what ApplyLodBias passes
// for a model without a name, and it leaves before the search.
float renModelLodBias_Find(uint64_t nameHash) {
    if (nameHash == 0) return 0.0f;
    for (const LodBiasEntry& entry : kLodBias)
        if (entry.hash == nameHash) return entry.distance;
    return 0.0f;
}

// Pulls in the LOD switch distances by writing into the model data itself, and returns how many
// nodes it marked. The data must therefore be writable, and every holder of the same block sees
// the change.
uint32_t renModelData_ApplyLodBias(const renModelData& data, float bias) {
    // The walk checked every node and LOD record this reaches; the checks are repeated so a
    // direct call on unchecked data stays inside it.
    const uint32_t nodes = data.NodeCount();
    const uint64_t size = data.size;
    if (kModelDataNodes + 4 * uint64_t{nodes} > size) return 0;
    uint32_t changed = 0;
    for (uint32_t n = 0; n < nodes; ++n) {
        const int32_t nodeAt = LoadI32(data.bytes + kModelDataNodes + 4 * n);
        if (nodeAt < 0 || uint64_t(nodeAt) + kModelNodeBytes > size) break;
        uint8_t* node = data.bytes + nodeAt;
        const uint32_t lods = node[kModelNodeLodCount];
        // A node with one LOD is passed over. A marked node has already been shifted: without this
        // test a second call with bias 2 would take a switch of 30 to 28 and then on to 26.
        if (lods <= 1 || (node[kModelNodeFlags] & kModelNodeLodBiased) != 0) continue;
        if (uint64_t(nodeAt) + kModelNodeLods + 4 * uint64_t{lods} > size) break;
        // The mark is kept in the data and not in the parameters, so it also holds when another
        // parameter object is resolved against the same block.
        node[kModelNodeFlags] |= kModelNodeLodBiased;
        ++changed;
        for (uint32_t l = 0; l < lods; ++l) {
            const uint64_t lodAt = uint64_t(nodeAt) + Load32(node + kModelNodeLods + 4 * l);
            if (lodAt + kModelLodSwitch + 4 > size) break;
            float distance;
            std::memcpy(&distance, data.bytes + lodAt + kModelLodSwitch, 4);
            // Written as a negated comparison so that a NaN is skipped along with distances at or
            // above the ceiling. The rest stop at zero: with bias 2, a switch of 10 becomes 8 and
            // one of 1.5 becomes 0.
            if (!(distance < kRenLodBiasCeiling)) continue;
            distance = std::max(distance - bias, 0.0f);
            std::memcpy(data.bytes + lodAt + kModelLodSwitch, &distance, 4);
        }
    }
    return changed;
}

// Visits primitives in node, LOD, primitive order and calls fn on each as soon as its record has
// been checked. A bad offset ends the walk with false, but the calls already made are not undone,
// so callers must cope with having handled only the first part.
bool renModelData_Walk(const renModelData& data, void (*fn)(const renModelPrimitiveRef& ref, void* user),
                       void* user) {
    const uint32_t nodes = data.NodeCount();
    // No data at all is a success with nothing to visit. A block that exists but is too short for
    // its own header is a failure.
    if (nodes == 0) return data.bytes == nullptr || data.size >= kModelDataNodes;
    const uint64_t size = data.size;
    auto refuse = [&](const char* what, uint32_t node) {
        tb::DebugPrintf("renModelData: %s of node %u lies outside the model data (%u bytes)\n", what, node,
                        data.size);
        return false;
    };
    if (kModelDataNodes + 4 * uint64_t{nodes} > size) return refuse("the node table", 0);
    for (uint32_t n = 0; n < nodes; ++n) {
        const int32_t nodeAt = LoadI32(data.bytes + kModelDataNodes + 4 * n);
        if (nodeAt < 0 || uint64_t(nodeAt) + kModelNodeBytes > size) return refuse("the node record", n);
        const uint8_t* node = data.bytes + nodeAt;
        const uint32_t lods = node[kModelNodeLodCount];
        if (uint64_t(nodeAt) + kModelNodeLods + 4 * uint64_t{lods} > size) return refuse("the LOD table", n);
        for (uint32_t l = 0; l < lods; ++l) {
            // This offset is unsigned and counts from the node record, unlike the node table's,
            // which counts from the start of the data.
            const uint64_t lodAt = uint64_t(nodeAt) + Load32(node + kModelNodeLods + 4 * l);
            if (lodAt + kModelLodPrimitives + 4 > size) return refuse("a LOD record", n);
            const uint8_t* lod = data.bytes + lodAt;
            const uint32_t primitives = Load16(lod);
            // This offset is signed and relative to the field that stores it, so the table may lie
            // before or after the LOD record. Signed 64-bit arithmetic lets a result before the
            // data show up as negative.
            const int64_t tableAt = int64_t(lodAt) + kModelLodPrimitives + LoadI32(lod + kModelLodPrimitives);
            if (tableAt < 0 || uint64_t(tableAt) + 4 * uint64_t{primitives} > size)
                return refuse("a primitive table", n);
            for (uint32_t p = 0; p < primitives; ++p) {
                const int64_t slotAt = tableAt + 4 * int64_t{p};
                // Entries are self-relative as well: an entry at byte 400 holding -100 names a
                // record at byte 300.
                const int64_t recordAt = slotAt + LoadI32(data.bytes + slotAt);
                // Only the fixed part of the record is checked here. The tables a primitive refers
                // to are not, which is why the callback also gets the number of bytes from the
                // record to the end of the data.
                if (recordAt < 0 || uint64_t(recordAt) + sizeof(renPrimitive) > size)
                    return refuse("a primitive record", n);
                renModelPrimitiveRef ref{n, l, p, reinterpret_cast<renPrimitive*>(data.bytes + recordAt),
                                         size - uint64_t(recordAt)};
                fn(ref, user);
            }
        }
    }
    return true;
}

// Record copies

svrClientParm* renModelRecord_Copy(const void* record, uint32_t length) {
    // A record too short to carry its type word gives null, the same answer as a failed
    // allocation.
    if (record == nullptr || length < sizeof(svrClientType)) return nullptr;
    // Room for the copy's own header words even when the record is shorter.
    const uint32_t room = std::max<uint32_t>(length, sizeof(svrClientParm));
    void* memory = Mem_GlobalAlloc(sizeof(CopyPrefix) + uint64_t{room}, 16);
    if (memory == nullptr) return nullptr;
    // The prefix keeps the record's true length, not the padded room, so readers of the copy are
    // bounded by real data. The block size stays 0 until renModelRecord_SetBlockBytes is called.
    auto* prefix = new (memory) CopyPrefix{kCopyMagic, length, 0};
    auto* bytes = reinterpret_cast<uint8_t*>(prefix + 1);
    // Clearing the whole room first leaves zeros behind a record shorter than svrClientParm.
    std::memset(bytes, 0, room);
    std::memcpy(bytes, record, length);
    return reinterpret_cast<svrClientParm*>(bytes);
}

// Returns 0 for a pointer that is not a copy; renModelRecord_Data then treats it as having no
// data.
uint32_t renModelRecord_Length(const svrClientParm* copy) {
    const CopyPrefix* prefix = PrefixOf(copy);
    return prefix != nullptr ? prefix->length : 0;
}

// Must be called before the parameters are resolved: while the size is 0, CreatePrimitiveBuffers
// builds no buffers for primitives that are not streamed.
void renModelRecord_SetBlockBytes(svrClientParm* copy, uint64_t bytes) {
    if (CopyPrefix* prefix = PrefixOf(copy)) prefix->blockBytes = bytes;
}

uint64_t renModelRecord_BlockBytes(const svrClientParm* copy) {
    const CopyPrefix* prefix = PrefixOf(copy);
    return prefix != nullptr ? prefix->blockBytes : 0;
}

// The allocation starts at the prefix, so that is the address to free, not the copy's. The magic
// is cleared first so the memory no longer passes for a live copy. A pointer without a matching
// prefix is ignored.
void renModelRecord_Free(svrClientParm* copy) {
    if (CopyPrefix* prefix = PrefixOf(copy)) {
        prefix->magic = 0;
        Mem_GlobalFree(prefix);
    }
}

// Checks server and kind before the prefix, and gives an empty view if any of them is wrong. The
// view does not own the bytes and is valid only as long as the copy. It drops const because the
// LOD bias is written through it.
renModelData renModelRecord_Data(const svrClientParm* copy) {
    if (copy == nullptr || copy->ServerId() != kRenModelServerId || copy->Kind() != kRenModelKindData)
        return {};
    const uint32_t length = renModelRecord_Length(copy);
    if (length == 0) return {};
    return {reinterpret_cast<uint8_t*>(const_cast<svrClientParm*>(copy)), length};
}

// Parameters

renModelClientParm::renModelClientParm(const uint8_t* record, uint32_t length)
    : renPrimResources(Load16(record + 34), Load16(record + 32), Load16(record + 46)) {
    (void)length;
    // The reads at fixed offsets are not checked here. renModelClientParm_Create turns away
    // records shorter than kRenModelRecordBytes before constructing.
    typeWord = Load32(record);
    modelFlags = Load32(record + 48);
    parameterWords[0] = LoadLe64(record + 56);
    parameterWords[1] = LoadLe64(record + 64);
    value = Load32(record + 72);
}

// The child list is still present here if ResolveDependencies never ran; otherwise it was already
// destroyed there.
renModelClientParm::~renModelClientParm() {
    PooledList::Destroy(&children);
    Mem_GlobalFree(drawSlots);
}

// Fills the slot that models use until they have swapped a material. It does nothing before Create
// has allocated the array.
void renModelClientParm::BuildDrawSlot(const renPrimitive* primitive, uint64_t recordBytes) {
    if (drawSlots == nullptr || primitive->index >= static_cast<uint32_t>(primitiveCount)) return;
    drawSlots[primitive->index] = MakeDrawSlot(primitive, recordBytes, Material(primitive->materialSlot));
}

// Builds a slot without storing it, so the parameters use it with their own materials and a model
// uses it with swapped ones. An index or record that fails the checks gives a zeroed slot, with no
// index buffer and an index count of 0.
renPartDrawSlot renModelClientParm::MakeDrawSlot(const renPrimitive* primitive, uint64_t recordBytes,
                                                 const renMaterialClientParm* material) const {
    renPartDrawSlot slot{};
    const char* why = nullptr;
    // The attribute table is read only once the record has been found to hold it.
    if (gpuSets == nullptr || primitive->index >= static_cast<uint32_t>(primitiveCount) ||
        !renPrimitive_CheckRecord(primitive, recordBytes, &why))
        return slot;
    // Without a material the slot keeps its index range but has no shaders.
    if (material != nullptr) {
        const auto* attributes =
            reinterpret_cast<const uint8_t*>(primitive) + primitive->attributeTableOffset;
        // The shader variant depends on which attributes the vertices carry as well as on the
        // material, so the same material can give different shaders on two primitives.
        const uint32_t features =
            renVertexLayout_FeatureFlags(attributes, primitive->attributeCount, primitive->flags);
        slot.shaders = renMaterial_FindVariant(features, material, 0x7FC03FFF);
    }
    // This is the address of the buffer's entry in gpuSets, not a copy of it. The slot may be
    // built before the buffer is filled, but gpuSets must stay where it is while slots point into
    // it.
    slot.indexBuffer = &gpuSets[primitive->index].index;
    slot.indexCount = primitive->indexCount;
    slot.startIndex = 0;
    return slot;
}

const renPartDrawSlot* renModelClientParm::DrawSlot(uint32_t primitive) const {
    return drawSlots != nullptr && primitive < static_cast<uint32_t>(primitiveCount) ? &drawSlots[primitive]
                                                                                     : nullptr;
}

renModelData renModelClientParm::Data() const {
    return renModelRecord_Data(modelData);
}

// Slots are numbered in the order in which ResolveDependencies met the material links. A number
// past the ones found gives null.
const renMaterialClientParm* renModelClientParm::Material(uint32_t slot) const {
    return slot < materialCount ? static_cast<const renMaterialClientParm*>(materials[slot]) : nullptr;
}

// Sorts the linked children into materials and model data, then creates the GPU side. The links
// must be complete before the call, since the list is consumed; a later call skips the sorting and
// only tries the creation again.
bool renModelClientParm::ResolveDependencies() {
    if (children != nullptr) {
        materialCount = 0;
        // The list is circular and children is its sentinel, so the loop ends on coming back to
        // it.
        for (PooledListNode* node = children->next; node != children; node = node->next) {
            auto* link = static_cast<svrClientParm*>(node->value);
            if (link == nullptr || link->IsContext()) continue;
            if (link->ServerId() == kMaterialServerId && link->Kind() == 0) {
                // Links beyond the capacity given by the record are dropped. If several model data
                // links are present, the last one is kept.
                if (materialCount < materialCapacity) materials[materialCount++] = link;
            } else if (link->ServerId() == kRenModelServerId && link->Kind() == kRenModelKindData) {
                modelData = link;
            }
        }
        PooledList::Destroy(&children);
    }
    const bool created = Create();
    // Set even when creation failed, so this flag means the links were handled, not that buffers
    // exist. The result tells about the creation.
    flags |= kPrimResolved;
    ApplyLodBias();
    return created;
}

// Applies only to records with flag 0x2. The bias is looked up by name, so the name must be in
// place before ResolveDependencies; a nameless record or one not in the table is left as it is.
void renModelClientParm::ApplyLodBias() {
    if ((modelFlags & 0x2) == 0) return;
    const uint64_t hash = name[0] != '\0' ? StringHash64NoCaseN(name, sizeof name) : 0;
    const float bias = renModelLodBias_Find(hash);
    if (bias == 0.0f) return;
    modelFlags |= kRenModelLodBiased;
    renModelData_ApplyLodBias(Data(), bias);
}

// Can be called again after a failure: draw slots already allocated are kept. The order matters,
// since the draw slots and draw records have to exist before CreatePrimitiveBuffers fills them.
bool renModelClientParm::Create() {
    if (!Ready()) return false;
    if (drawSlots == nullptr && primitiveCount > 0) {
        drawSlots = static_cast<renPartDrawSlot*>(
            Mem_GlobalAlloc(sizeof(renPartDrawSlot) * static_cast<uint32_t>(primitiveCount), 16));
        if (drawSlots == nullptr) return false;
        // The walk need not reach every index, yet DrawSlot hands out any index below the count.
        // Zeroing makes an unreached slot read as empty.
        std::memset(static_cast<void*>(drawSlots), 0,
                    sizeof(renPartDrawSlot) * static_cast<uint32_t>(primitiveCount));
    }
    if (!LayoutDrawRecords(CountStreamViews(0))) return false;
    renModelWalkContext out{};
    return CreatePrimitiveBuffers(&out, {this, nullptr, streamingList});
}

void renModelClientParm::Release(LodBindingTable* list) {
    ReleaseGpuBuffers(list);
}

// Adds to the total passed in, and counts the primitives of every LOD, including any whose index
// the resources do not own.
uint32_t renModelClientParm::CountStreamViews(uint32_t total) const {
    renModelData_ForEach(Data(),
                         [&](const renModelPrimitiveRef& ref) { total += ref.primitive->streamCount; });
    return total;
}

bool renModelClientParm::CreatePrimitiveBuffers(renModelWalkContext* out,
                                                const renModelWalkContext& context) {
    *out = context;
    renPrimResources* resources = context.resources != nullptr ? context.resources : this;
    const renModelData data = Data();
    // The block's address is the package's (set when the record was copied); without its size
    // nothing is read through it.
    const uint64_t geometryBytes = renModelRecord_BlockBytes(modelData);
    // The model data stores the geometry block's address as a 64-bit word. It is used only when
    // the data is long enough to hold that word and the block's size is known.
    const auto* geometry = data.size >= kModelDataGeometry + 8 && geometryBytes > 0
                               ? reinterpret_cast<const uint8_t*>(LoadLe64(data.bytes + kModelDataGeometry))
                               : nullptr;
    renStreamedLodManager* manager = renStreamedLodManager_Existing();
    // The callback returns nothing, so a primitive that gets no buffers does not make this fail;
    // the result speaks only for the walk over the data.
    return renModelData_ForEach(data, [&](const renModelPrimitiveRef& ref) {
        renPrimitive* primitive = ref.primitive;
        if (!Owns(*resources, primitive)) return;
        // Stream views are reserved before the two paths part, as streamed and directly created
        // primitives both need them.
        resources->ReserveStreamViews(primitive);
        if ((primitive->flags & kPrimStreamed) != 0) {
            resources->RegisterStreamedPrimitive(manager, context.streamingList, primitive, ref.recordBytes);
        } else if (geometry != nullptr &&
                   resources->CreatePrimitiveBuffers(primitive, geometry, geometryBytes, ref.recordBytes)) {
            resources->UpdateDrawRecords(primitive);
        }
        // Runs even if the buffers could not be made: the slot holds the address of the index
        // buffer's entry, not its contents.
        BuildDrawSlot(primitive, ref.recordBytes);
    });
}

// Mirrors the creation walk: streamed primitives are removed through the binding table and the
// others release their buffers directly. The stream pointer is cleared for both, so nothing can
// follow it afterwards.
void renModelClientParm::ReleaseGpuBuffers(LodBindingTable* list) {
    renModelData_ForEach(Data(), [&](const renModelPrimitiveRef& ref) {
        renPrimitive* primitive = ref.primitive;
        if (!Owns(*this, primitive)) return;
        if ((primitive->flags & kPrimStreamed) != 0)
            RemovePrimitive(list, primitive);
        else
            renPrimResources::ReleaseGpuBuffers(primitive);
        gpuSets[primitive->index].streams = nullptr;
    });
    // kRenEmptyData marks row values that were never given data of their own, and these are not
    // released.
    if (rowValues.source != kRenEmptyData && rowValues.size > 0) DxBuffer::Release(&rowValues);
}

void renModelClientParm::RefreshDrawData() {
    renModelData_ForEach(Data(), [&](const renModelPrimitiveRef& ref) {
        // A record refused at creation is refused here too: its tables may lie anywhere.
        const char* why = nullptr;
        if (!Owns(*this, ref.primitive) || !renPrimitive_CheckRecord(ref.primitive, ref.recordBytes, &why))
            return;
        UpdateDrawRecords(ref.primitive);
        BuildDrawSlot(ref.primitive, ref.recordBytes);
    });
}

// Moves the addresses stored in a deformation block after the block itself has moved, by adding
// delta to the 64-bit words at 128 and 136 of each record. With the table at 64, record 2 starts
// at 64 + 2 * 144 = 352 and its words lie at 480 and 488. The sum is unsigned and wraps, so a move
// downwards works too. Each call adds delta again, so run it once per move.
bool renModelClientParm::RebaseRecords(uint8_t* block, uint32_t blockBytes, uint64_t delta) {
    // The count at 42 and the table's offset at 20 locate the 144-byte records.
    constexpr uint32_t kRecordBytes = 144;
    // The 16-bit count at 42 ends at byte 44, the shortest block that can be read at all.
    if (block == nullptr || blockBytes < 44) return false;
    const uint32_t count = Load16(block + 42);
    const uint64_t table = Load32(block + 20);
    // The whole table is checked before the first write, so a refused block is left untouched.
    if (table + uint64_t{count} * kRecordBytes > blockBytes) {
        tb::DebugPrintf("renModelClientParm '%s': %u deformation records lie outside their block\n", name,
                        count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* record = block + table + uint64_t{i} * kRecordBytes;
        for (uint32_t at : {128u, 136u}) {
            const uint64_t word = LoadLe64(record + at) + delta;
            std::memcpy(record + at, &word, 8);
        }
    }
    return true;
}

// Looks for the block on the first call and keeps the answer, a refusal included, so a bad block
// is reported once and not again for each model. The model data must be linked before that first
// call. Callers test the view's block pointer for null.
const renPSDBlockView& renModelClientParm::DeformationBlock() {
    if (deformationChecked != 0) return deformation;
    deformationChecked = 1;
    const renModelData data = Data();
    if (data.bytes == nullptr || data.size < kModelDataDeformation + 4) return deformation;
    const uint32_t offset = Load32(data.bytes + kModelDataDeformation);
    if (offset == 0) return deformation;
    if (offset >= data.size) {
        tb::DebugPrintf("renModelClientParm '%s': the deformation block lies outside the model data\n", name);
        return deformation;
    }
    // The data names the deformers' target and index tables by offset from the block; the
    // view reads them as addresses, so the model data itself is never written.
    renPSDBlockView view{};
    if (!renPSDBlock_Check(data.bytes + offset, data.size - offset, &view) ||
        !renPSDBlock_UseOffsets(&view)) {
        tb::DebugPrintf("renModelClientParm '%s': the deformation block is refused; it draws undeformed\n",
                        name);
        return deformation;
    }
    // The member is assigned only after both checks have passed, so a refused block never leaves a
    // half-filled view behind.
    deformation = view;
    return deformation;
}

// Fills one entry per primitive index and returns how many. The caller provides room for
// primitiveCount entries. Indices that the walk does not reach keep just their index and first
// stream.
uint32_t renModelClientParm::DeformationPrimitives(renPSDPrimitive* out) {
    if (gpuSets == nullptr || primitiveCount <= 0) return 0;
    const auto count = static_cast<uint32_t>(primitiveCount);
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = renPSDPrimitive{};
        out[i].index = static_cast<uint16_t>(i);
        out[i].firstStream = gpuSets[i].streams;
    }
    renModelData_ForEach(Data(), [&](const renModelPrimitiveRef& ref) {
        if (!Owns(*this, ref.primitive)) return;
        const renPrimitive* p = ref.primitive;
        renPSDPrimitive& o = out[p->index];
        o.flags = p->flags;
        // Row -1 is also what a model holds when no row is selected, so the bindings come from
        // that same record.
        const renDrawRecord* record = GetDrawRecord(-1, p->index);
        if (record == nullptr) return;
        const DxBuffer* streams = gpuSets[p->index].streams;
        for (uint32_t s = 0; s < kRenPSDBindings; ++s) {
            const renDrawSlot& slot = record->slots[s];
            // The primitive's own streams are what the deformation replaces; other inputs stay.
            const bool stream =
                streams != nullptr && slot.buffer >= streams && slot.buffer < streams + p->streamCount;
            std::memcpy(o.bindings[s].layout, &slot.attribute, sizeof o.bindings[s].layout);
            o.bindings[s].resource = slot.buffer;
            o.bindings[s].stride = slot.stride;
            o.bindings[s].offset = slot.offset;
            // Kind 0 marks a buffer among the primitive's own streams, found by comparing
            // addresses. With streamCount 3, entries streams + 0 to streams + 2 are kind 0 and a
            // buffer anywhere else is kind 1.
            o.kinds[s] = stream ? 0 : 1;
        }
    });
    return count;
}

void renModelInstances_RefreshStreams(renPrimResources* resources) {
    // A model instance's own stream references are its deformation records; its draw slots
    // name the shared buffers, which keep their place.
    auto* parm = resources != nullptr ? static_cast<renModelClientParm*>(resources->GetModelParm()) : nullptr;
    // The block pointer is set once DeformationBlock has accepted a block. Without one no model of
    // these parameters has deformation records to rebuild.
    if (parm == nullptr || parm->deformation.block == nullptr || parm->primitiveCount <= 0) return;
    auto* primitives = static_cast<renPSDPrimitive*>(
        Mem_GlobalAlloc(sizeof(renPSDPrimitive) * static_cast<uint32_t>(parm->primitiveCount), 16));
    if (primitives == nullptr) return;
    // The bindings are read afresh from the current draw records, so those have to be updated
    // before this runs.
    const uint32_t n = parm->DeformationPrimitives(primitives);
    renPsdInstancePool::RebuildForModel(parm->deformation.block, primitives, n);
    Mem_GlobalFree(primitives);
}

// Makes unresolved parameters: the name and guid come from the chunk header, while materials and
// model data arrive later through the links. Returns null for a short record or a failed
// allocation. Free the result with renModelClientParm_Destroy.
renModelClientParm* renModelClientParm_Create(const uint8_t* record, uint32_t length,
                                              const WadChunkHeader* header) {
    if (record == nullptr || length < kRenModelRecordBytes) {
        tb::DebugPrintf("renModelClientParm: a model record of %u bytes is shorter than its %u-byte header\n",
                        length, kRenModelRecordBytes);
        return nullptr;
    }
    void* memory = Mem_GlobalAlloc(sizeof(renModelClientParm), alignof(renModelClientParm));
    if (memory == nullptr) return nullptr;
    auto* parm = new (memory) renModelClientParm(record, length);
    // The base constructor cannot return a failure, so its state is tested here before the object
    // is handed out.
    if (!parm->renPrimResources::Ready()) {
        renModelClientParm_Destroy(parm);
        return nullptr;
    }
    if (header != nullptr) {
        // The length is bounded by the field because a name may fill it without a terminator.
        const size_t chars = strnlen(header->name, sizeof header->name);
        std::memcpy(parm->name, header->name, std::min<size_t>(chars, kRenModelNameChars));
        std::copy_n(header->guid, 4, parm->contextWords);
    }
    return parm;
}

// Placement new built the object in Mem_GlobalAlloc memory, so the destructor is called by hand
// and the memory returned separately; delete would not match.
void renModelClientParm_Destroy(renModelClientParm* parm) {
    if (parm == nullptr) return;
    parm->~renModelClientParm();
    Mem_GlobalFree(parm);
}

// Effect-parameter blocks

renEffectParamBlock* renEffectParamBlocks_First() {
    return g_effectBlocks;
}
int32_t renEffectParamBlocks_Count() {
    return g_effectBlockCount;
}

// Models

namespace {

// The object's instance when it has one (swaps made it), else the slot's definition. The request
// word is atomic: raising it does not change the definition otherwise.
template <typename Raise> void ForEachRequestingDefinition(renModel* model, Raise&& raise) {
    for (uint32_t i = 0; i < model->materialCount; ++i) {
        renMaterial* material = model->materials != nullptr ? model->materials[i] : nullptr;
        const renMaterialClientParm* definition =
            material != nullptr ? material->Definition() : model->Parm()->Material(i);
        if (definition != nullptr) raise(const_cast<renMaterialClientParm*>(definition));
    }
}

} // namespace

void renModel_RequestHighMips(renModel* model, bool force) {
    if (model == nullptr) return;
    // Forced: the flag byte marks the material's streamed textures forced when collected.
    ForEachRequestingDefinition(model, [force](renMaterialClientParm* definition) {
        if (force)
            definition->RequestFullResolution();
        else
            definition->RequestStreaming();
    });
}

namespace {

// Asks for every mip of the definition's streamed textures; false when one still lacks some.
bool RequestFullMips(renMaterialClientParm* definition) {
    definition->RequestFullResolution();
    bool resident = true;
    // Each mask bit stands for one texture, so the loop stops at 64. With mask 0b101 and three
    // textures, numbers 0 and 2 are looked at. A texture without a streaming slot has nothing to
    // wait for and does not hold back the result.
    for (uint32_t j = 0; j < definition->textureCount && j < 64 && definition->textures != nullptr; ++j) {
        if ((definition->textureFlagMask >> j & 1) == 0 || definition->textures[j] == nullptr) continue;
        const renStreamedTex* slot = definition->textures[j]->streamed;
        if (slot != nullptr && slot->ResidentCount() < slot->MipCount()) resident = false;
    }
    return resident;
}

} // namespace

// Both asks and tells: every call raises the requests again and returns true once all mips are
// resident, so it can be polled. A null model has nothing to wait for and gives true.
bool renModel_RequestFullResidency(renModel* model, const renSwapKeyList* variants) {
    if (model == nullptr) return true;
    bool resident = true;
    for (uint32_t i = 0; i < model->materialCount; ++i) {
        const renMaterialClientParm* current = model->SlotMaterial(i);
        if (current == nullptr || !renModel::Draws(current)) continue;
        // The request stands on the left of && so that it is still raised after an earlier
        // material was found incomplete. The other way round, the remaining materials would not be
        // requested until the first was done.
        resident = RequestFullMips(const_cast<renMaterialClientParm*>(current)) && resident;
        // The materials a later swap would choose are requested as well, so their textures can
        // arrive before SwapMaterial puts them in.
        const renMaterialClientParm* variant =
            variants != nullptr && variants->count > 0 ? current->FindSwapVariant(*variants) : nullptr;
        if (variant != nullptr && variant != current)
            resident = RequestFullMips(const_cast<renMaterialClientParm*>(variant)) && resident;
    }
    return resident;
}

namespace {

template <typename Visit> void ForEachModelOf(const goGameObject* object, Visit&& visit) {
    if (object == nullptr) return;
    goClientIterator it;
    // Several kinds of client share this server id, so the kind is checked before the cast to
    // renModel.
    for (goClientIterator::StartForType(&it, const_cast<goGameObject*>(object), kRenModelServerId);
         it.Current() != nullptr; it.Next())
        if (it.Current()->Kind() == kRenModelKindModel) visit(static_cast<renModel*>(it.Current()));
}

bool TexturesAtWantedMips(const renMaterialClientParm* definition) {
    for (uint32_t j = 0; j < definition->textureCount && j < 64 && definition->textures != nullptr; ++j) {
        if ((definition->textureFlagMask >> j & 1) == 0 || definition->textures[j] == nullptr) continue;
        const renStreamedTex* slot = definition->textures[j]->streamed;
        if (slot == nullptr) continue;
        const int32_t resident = slot->ResidentCount();
        // Having nothing resident never counts as done, even when nothing is wanted. Resident 2 of
        // 3 wanted is false, 0 of 0 is false, and 1 of 0 is true.
        if (resident <= 0 || resident < int32_t{slot->wanted}) return false;
    }
    return true;
}

} // namespace

void renModel_SetPrestream(goGameObject* object, bool on) {
    ForEachModelOf(object, [on](renModel* model) { model->preStreamTextures = on ? 1 : 0; });
}

// Raises no requests; it only compares what is resident with what is wanted. An object that is
// null or has no models counts as done.
bool renModel_IsPrestreamDone(const goGameObject* object) {
    bool done = true;
    ForEachModelOf(object, [&done](renModel* model) {
        for (uint32_t i = 0; i < model->materialCount && done; ++i) {
            const renMaterialClientParm* current = model->SlotMaterial(i);
            if (current != nullptr && renModel::Draws(current)) done = TexturesAtWantedMips(current);
        }
    });
    return done;
}

void renModel_RequestTextureMips(renModel* model, float distance) {
    if (model == nullptr) return;
    // Model data carries no texel densities yet: one texel per unit in every group.
    static constexpr float kUnitDensities[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ForEachRequestingDefinition(model, [distance](renMaterialClientParm* definition) {
        renRequestMipsForDistance(definition, kUnitDensities, distance, 1.0f);
    });
}

// Returns the reciprocal of the scales multiplied from the owner up to the root. Scales of 2 and 4
// give 1/8, while 2 and 0.5 cancel to exactly 1.
float renModel_ChainScale(const goGameObject* owner) {
    float product = 1.0f;
    for (const goGameObject* o = owner; o != nullptr; o = o->Parent()) {
        // The object's uniform scale is its second half-precision factor.
        const float s = HalfToFloatFast(o->factors[1]);
        // A zero anywhere in the chain would lead to a division by zero, so a tiny positive factor
        // is returned instead.
        if (s == 0.0f) return FLT_MIN;
        product *= s;
    }
    return product == 1.0f ? 1.0f : 1.0f / product;
}

namespace {

// Handed to the deformation pool together with the model, so the pool can ask about visibility
// without knowing the renModel type.
bool ModelShown(const void* owner) {
    return static_cast<const renModel*>(owner)->visible != 0;
}

// Leaves the model undeformed if there is no accepted block or the temporary list cannot be
// allocated. The list lives only for the duration of the pool's Create call.
void CreateDeformation(renModel* model, renModelClientParm* parm) {
    const renPSDBlockView& block = parm->DeformationBlock();
    if (block.block == nullptr || parm->gpuSets == nullptr || parm->primitiveCount <= 0) return;
    auto* primitives = static_cast<renPSDPrimitive*>(
        Mem_GlobalAlloc(sizeof(renPSDPrimitive) * static_cast<uint32_t>(parm->primitiveCount), 16));
    if (primitives == nullptr) return;
    const uint32_t n = parm->DeformationPrimitives(primitives);
    model->deformation = renPsdInstancePool::Create(block, primitives, n, model, &ModelShown);
    Mem_GlobalFree(primitives);
}

} // namespace

// parm must not be null, which renModel_Create checks. Allocations that fail here are not
// reported: the model is built without the part concerned. Runs on the main thread, as
// SetModelData asserts.
renModel::renModel(const renModelClientParm* parm, goGameObject* ownerObject)
    : goAttachmentClient(static_cast<const svrClientParm*>(parm), ownerObject, NoPlacement{}) {
    if (ownerObject != nullptr) transform.Place(ownerObject, 0xFFFE, Mat44_Identity());
    modelData = parm->Data();
    flags = parm->modelFlags;
    parameterWords[0] = parm->parameterWords[0];
    parameterWords[1] = parm->parameterWords[1];
    float sphere[4];
    modelData.Sphere(sphere);
    // The data stores the radius first and shadowSphere stores it last: {5, 1, 2, 3} becomes
    // centre (1, 2, 3) with radius 5.
    shadowSphere[0] = sphere[1];
    shadowSphere[1] = sphere[2];
    shadowSphere[2] = sphere[3];
    shadowSphere[3] = sphere[0];
    rootJoint = static_cast<int16_t>(modelData.RootJoint());
    scale = renModel_ChainScale(ownerObject);
    SetModelData(modelData);

    bool slotless = false;
    bool effect = false;
    materialCount = parm->materialCount;
    if (materialCount > 0) {
        materials = static_cast<renMaterial**>(Mem_GlobalAlloc(sizeof(renMaterial*) * materialCount, 16));
        // With no array the count must be zero too, since later loops index the array by it.
        if (materials == nullptr) materialCount = 0;
    }
    for (uint32_t i = 0; i < materialCount; ++i) {
        auto* definition = const_cast<renMaterialClientParm*>(parm->Material(i));
        // An instance belongs to an owner, so without one the entry stays null and SlotMaterial
        // falls back to the parameters' definition.
        materials[i] = definition != nullptr && ownerObject != nullptr
                           ? definition->GetInstance(ownerObject, 0)
                           : nullptr;
        const uint32_t materialFlags = definition != nullptr ? definition->Flags() : 0;
        slotless = slotless || (materialFlags & kRenMaterialNoSlotBits) != 0;
        effect = effect || (materialFlags & kRenMaterialEffectParamBit) != 0;
    }
    // One block serves the whole model, however many of its materials ask for it. If the
    // allocation fails, the accessors return null.
    if (effect) {
        void* memory = Mem_GlobalAlloc(sizeof(renEffectParamBlock), alignof(renEffectParamBlock));
        if (memory != nullptr) {
            std::memset(memory, 0, sizeof(renEffectParamBlock));
            effectParams = static_cast<renEffectParamBlock*>(memory);
            effectParams->model = this;
            LinkEffectBlock(effectParams);
        }
    }

    // Const is cast away because DeformationBlock stores its answer in the parameters on first
    // use.
    CreateDeformation(this, const_cast<renModelClientParm*>(parm));

    // The slot rule: none with flag 8 or a material of bits 7/26; flag 1 takes the model's one
    // secondary slot, else one primary slot per mesh part.
    if ((flags & kRenModelNoSlots) == 0 && !slotless) {
        if ((flags & kRenModelWhole) != 0) {
            const uint16_t slot = renGpuSlotTable::AllocSecondarySlot();
            // The table's "none" value is turned into -1, the one value the destructor tests
            // before freeing.
            instanceSlot = slot == kRenGpuSlotNone ? int16_t{-1} : static_cast<int16_t>(slot);
        } else {
            const uint32_t parts = modelData.NodeCount();
            // Reserving up front spares one reallocation per Push. The result can be ignored
            // because Push tries again by itself.
            gpuSlots.Reserve(parts);
            for (uint32_t i = 0; i < parts; ++i) {
                // The value is pushed even if the table had no slot left, which keeps entry i
                // belonging to part i. The destructor skips such entries.
                const uint16_t slot = renGpuSlotTable::AllocPrimarySlot();
                // A slot that could not be stored would be lost to everyone, so it goes straight
                // back to the table.
                if (!gpuSlots.Push(slot)) renGpuSlotTable::FreePrimarySlot(slot);
            }
        }
    }
}

// Tells whether frame blocks are bound, in which case draw jobs may be reading this model. It is
// tested before slots or parameters are changed or freed.
bool renModel::HasFrameData() const {
    return preparedFrameData != nullptr || frameData[0] != nullptr || frameData[1] != nullptr ||
           frameData[2] != nullptr;
}

// Returns the nearest flagged object, starting with the owner itself, so the owner may be the
// answer. Objects whose record is a template are passed over even if flagged.
goGameObject* renModel_FrameLinkObject(goGameObject* owner) {
    // Chains are a handful deep; the bound keeps a corrupt (cyclic) chain from hanging a job.
    constexpr int kMaxChainDepth = 64;
    goGameObject* object = owner;
    for (int depth = 0; object != nullptr && depth < kMaxChainDepth; ++depth, object = object->Parent()) {
        const uint8_t kind = object->parameters != nullptr ? object->parameters->Kind() : 0;
        if (kind != kGoRecordTemplate && (object->flags & kRenFrameLinkObjectFlag) != 0) return object;
    }
    return nullptr;
}

// Stores the model's own draw data, the parent's frame block and the linked object's block, in
// that order. From here on HasFrameData is true if any of them exists, and changes to the model
// wait for the draw jobs.
void renModel::BindFrameLinks(void* drawData) {
    frameData[0] = drawData;
    goGameObject* parent = owner != nullptr ? owner->Parent() : nullptr;
    frameData[1] = parent != nullptr ? renObject_GetFrameBlock(parent, nullptr) : nullptr;
    goGameObject* linked = renModel_FrameLinkObject(owner);
    frameData[2] = linked != nullptr ? renObject_GetFrameBlock(linked, nullptr) : nullptr;
}

// preparedFrameData is not touched, so HasFrameData can still be true after this.
void renModel::ClearFrameLinks() {
    frameData[0] = frameData[1] = frameData[2] = nullptr;
}

// Waiting comes first, because a running draw job could still read the slots and arrays freed
// below.
renModel::~renModel() {
    if (HasFrameData()) renWaitPendingDrawJobs();
    for (uint32_t i = 0; i < gpuSlots.Count(); ++i)
        if (gpuSlots[i] != kRenGpuSlotNone) renGpuSlotTable::FreePrimarySlot(gpuSlots[i]);
    gpuSlots.Clear();
    if (instanceSlot != -1) renGpuSlotTable::FreeSecondarySlot(static_cast<uint16_t>(instanceSlot));
    instanceSlot = -1;
    if (deformation != nullptr) renPsdInstancePool::Destroy(deformation);
    deformation = nullptr;
    Mem_GlobalFree(partBounds);
    Mem_GlobalFree(nodeSpheres);
    Mem_GlobalFree(shaderSetOverride);
    Mem_GlobalFree(ownDrawSlots);
    Mem_GlobalFree(materials);
    // The block must leave the list before its memory is freed, or its neighbours would point at
    // freed memory.
    if (effectParams != nullptr) {
        UnlinkEffectBlock(effectParams);
        Mem_GlobalFree(effectParams);
    }
}

// Shows the current state: an instance put in by a swap wins over the definition the model data
// names. Null means that neither exists.
const renMaterialClientParm* renModel::SlotMaterial(uint32_t slot) const {
    const renMaterial* instance = materials != nullptr && slot < materialCount ? materials[slot] : nullptr;
    if (instance != nullptr && instance->Definition() != nullptr) return instance->Definition();
    return Parm() != nullptr ? Parm()->Material(slot) : nullptr;
}

bool renModel::Draws(const renMaterialClientParm* definition) {
    // The parameters' table holds kind-0 records only; a swap may put in any definition, so the
    // record's own kind decides.
    return definition != nullptr && definition->Kind() != kRenRecordCustomTarget;
}

bool renModel::SlotDraws(uint32_t slot) const {
    return Draws(SlotMaterial(slot));
}

bool renModel::HasDrawnMaterial() const {
    // The model's own count is 0 when its array could not be allocated. Taking the larger count
    // still finds the parameters' materials in that case.
    const uint32_t slots = Parm() != nullptr ? std::max(Parm()->materialCount, materialCount) : materialCount;
    for (uint32_t i = 0; i < slots; ++i)
        if (SlotDraws(i)) return true;
    return false;
}

// The override replaces only a mask with exactly one of the four lowest bits set. With an override
// of 2, mask 4 becomes 2, while mask 12 stays 12. An override of 0 changes nothing.
uint32_t renModel::ResolveLodOverride(uint32_t mask) const {
    const bool single = mask == 1 || mask == 2 || mask == 4 || mask == 8;
    return single && lodOverride != 0 ? lodOverride : mask;
}

// The model's own layers, the low 32 bits of the first parameter word, take over only when bit 1
// is asked for; the LOD override is then applied to the result. With own layers 6, asking for 1
// gives 6 and asking for 4 gives 4, as long as there is no override.
uint32_t renModel::DrawLayers(uint32_t customTargetBit) const {
    const auto own = static_cast<uint32_t>(parameterWords[0]);
    return ResolveLodOverride(customTargetBit == 1u && own != 0 ? own : customTargetBit);
}

// Once a model has its own slots they are used for all its primitives, not just the swapped ones,
// so that array has to be complete.
const renPartDrawSlot* renModel::DrawSlot(uint32_t primitive) const {
    const renModelClientParm* parm = Parm();
    if (parm == nullptr || primitive >= static_cast<uint32_t>(parm->primitiveCount)) return nullptr;
    return ownDrawSlots != nullptr ? &ownDrawSlots[primitive] : parm->DrawSlot(primitive);
}

// A row outside the table is not clamped but turned into -1: with three rows, 2 is kept and 3
// becomes -1.
void renModel::SetRow(int32_t selected) {
    const renModelClientParm* parm = Parm();
    const bool known = parm != nullptr && selected >= 0 && static_cast<uint32_t>(selected) < parm->Rows();
    row = known ? static_cast<int16_t>(selected) : int16_t{-1};
}

renDrawRecord* renModel::GetDrawRecord(uint32_t primitive) const {
    auto* parm = const_cast<renModelClientParm*>(Parm());
    return parm != nullptr ? parm->GetDrawRecord(row, primitive) : nullptr;
}

// Takes over the view, not the bytes, so the data must outlive the model's use of it. It also
// works out one bounding sphere per node, reusing the array while the node count stays the same.
void renModel::SetModelData(const renModelData& data) {
    TB_ASSERT(Thread_IsMainThread(), "renModel::SetModelData off the main thread");
    modelData = data;
    const uint32_t nodes = data.NodeCount();
    if (nodes != nodeSphereCount) {
        Mem_GlobalFree(nodeSpheres);
        nodeSpheres = nodes > 0 ? static_cast<float*>(Mem_GlobalAlloc(16 * uint64_t{nodes}, 16)) : nullptr;
        // After a failed allocation the count is 0, so GetNodeSphere returns null and the next
        // call tries to allocate again.
        nodeSphereCount = nodeSpheres != nullptr ? nodes : 0;
    }
    for (uint32_t n = 0; n < nodeSphereCount; ++n) {
        float* sphere = nodeSpheres + 4 * n;
        std::fill_n(sphere, 4, 0.0f);
        const int64_t at = data.NodeOffset(n);
        if (at < 0) continue;
        float axes[9];
        // The node record has three axis vectors from byte 4 and the centre at byte 40, right
        // behind those 36 bytes.
        std::memcpy(axes, data.bytes + at + 4, sizeof axes);
        std::memcpy(sphere, data.bytes + at + 40, 12);
        float sum[3] = {};
        // Adding the absolute components of the three half axes gives the half extents of the
        // upright box around the node, and its half diagonal is the radius. Axes of length 1, 2
        // and 2 along x, y and z give sqrt(1 + 4 + 4) = 3.
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c) sum[c] += std::fabs(axes[3 * a + c]);
        const float square = sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2];
        // Degenerate, infinite or NaN axes give a radius of 0 and never a non-finite one.
        sphere[3] = square < FLT_MIN || !std::isfinite(square) ? 0.0f : std::sqrt(square);
    }
}

const float* renModel::GetNodeSphere(uint32_t node) const {
    return node < nodeSphereCount ? nodeSpheres + 4 * node : nullptr;
}

namespace {
// Compares squared lengths and takes one root at the end. This is the largest stretch of the three
// axes, which keeps a scaled sphere large enough under uneven scaling.
float LongestAxis(const Mat44& m) {
    float longest = 0.0f;
    for (uint32_t a = 0; a < 3; ++a) {
        const Vec4 axis = m.r[a];
        longest = std::max(longest, Vec4_GetX(axis) * Vec4_GetX(axis) + Vec4_GetY(axis) * Vec4_GetY(axis) +
                                        Vec4_GetZ(axis) * Vec4_GetZ(axis));
    }
    return std::sqrt(longest);
}
} // namespace

// Gives 1 unless the owner carries the flag. The scale found at construction comes first; if that
// is 1, the attach joint's scale is used, so a joint stretched to 2 gives 0.5.
float renModel::GetScaleFactor(const Mat44& attachJoint) const {
    constexpr uint32_t kOwnerScaledLods = 0x100000;
    if (owner == nullptr || (owner->flags & kOwnerScaledLods) == 0) return 1.0f;
    if (scale != 1.0f) return scale;
    const float longest = LongestAxis(attachJoint);
    return longest > 0.0f && std::isfinite(longest) ? 1.0f / longest : 1.0f;
}

void renModel::UpdateBounds(const renModelPose* pose) {
    TB_ASSERT(Thread_IsMainThread(), "renModel::UpdateBounds off the main thread");
    // A pose is recognised by its address alone, so new values under the same address are not
    // picked up. The address is stored before the checks below, so a pose they reject is not tried
    // again either.
    if (pose == nullptr || pose == boundsPose) return;
    boundsPose = pose;
    const int32_t root = modelData.RootJoint();
    if (pose->joints == nullptr || root < 0 || static_cast<uint32_t>(root) >= pose->jointCount) return;
    // The sphere is kept relative to the root joint: R takes the pose back out.
    const Mat44& offset = transform.local;
    Mat44 rootPose;
    // Mul puts its result in the second argument, here offset times the root joint's pose.
    Mat44::Mul(offset, rootPose, pose->joints[root]);
    const Mat44 inverseRoot = Mat44_Inverse(rootPose);
    const auto jointSphere = [&](uint32_t i, float out[4]) {
        uint32_t joint = 0;
        float radius = 0.0f, centre[3];
        if (!modelData.BoundJoint(i, &joint, &radius, centre) || joint >= pose->jointCount) return false;
        Mat44 posed, m;
        Mat44::Mul(offset, posed, pose->joints[joint]);
        // Takes the joint to the model's space and then back through the root. For the root joint
        // itself the two cancel out and its centre stays as stored.
        Mat44::Mul(posed, m, inverseRoot);
        const Vec4 c = Mat44_Transform(Vec4_Set(centre[0], centre[1], centre[2], 1.0f), m);
        out[0] = Vec4_GetX(c);
        out[1] = Vec4_GetY(c);
        out[2] = Vec4_GetZ(c);
        out[3] = radius * LongestAxis(m);
        // A root pose that cannot be inverted may lead to infinite or NaN values; such a joint is
        // dropped before it can spoil the bounds.
        return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]) &&
               std::isfinite(out[3]);
    };
    const uint32_t count = modelData.BoundJointCount();
    float sphere[4];
    // A single joint's sphere is taken over directly, which is tighter than going through a box.
    // The joint flags are not consulted on this path.
    if (count == 1) {
        if (jointSphere(0, sphere)) std::copy_n(sphere, 4, shadowSphere);
        return;
    }
    float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t joint = 0;
        float radius = 0.0f, centre[3];
        if (!modelData.BoundJoint(i, &joint, &radius, centre) || joint >= pose->jointCount) continue;
        // Joints not marked valid are left out. Without a flag array none qualifies, and the
        // bounds stay as they were.
        if (pose->jointFlags == nullptr ||
            (pose->jointFlags[joint] & kRenPoseJointValid) != kRenPoseJointValid || !jointSphere(i, sphere))
            continue;
        // Spheres are first merged into a box and the box is then enclosed in a sphere. Two
        // spheres of radius 1 at x = 0 and x = 4 give a box from -1 to 5, centre 2, half extents
        // (3, 1, 1) and a radius of sqrt(11), about 3.32.
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], sphere[c] - sphere[3]);
            high[c] = std::max(high[c], sphere[c] + sphere[3]);
        }
        any = true;
    }
    if (!any) return;
    float reach = 0.0f;
    for (int c = 0; c < 3; ++c) {
        shadowSphere[c] = 0.5f * (low[c] + high[c]);
        reach += (high[c] - shadowSphere[c]) * (high[c] - shadowSphere[c]);
    }
    shadowSphere[3] = std::sqrt(reach);
}

float* renModel::GetDynamicBlockA() {
    return effectParams != nullptr ? reinterpret_cast<float*>(effectParams->data + kRenEffectParamAreas[0])
                                   : nullptr;
}

float* renModel::GetDynamicBlockB() {
    return effectParams != nullptr ? reinterpret_cast<float*>(effectParams->data + kRenEffectParamAreas[1])
                                   : nullptr;
}

// The byte is stored inverted: true writes 0 and false writes 1. The result describes the state
// before the call, so it is true if the byte was 0. Without an effect block nothing is stored and
// the result is false.
bool renModel::SetDynamicToggle(bool flag) {
    if (effectParams == nullptr) return false;
    uint8_t& toggle = effectParams->data[kRenEffectParamToggle];
    const bool wasClear = toggle == 0;
    toggle = flag ? 0 : 1;
    return wasClear;
}

// Selects the first area again and clears the second; the first area keeps its contents. It waits
// for draw jobs so that none reads the block halfway through.
void renModel::ResetDynamicBlock() {
    TB_ASSERT(Thread_IsMainThread(), "renModel::ResetDynamicBlock off the main thread");
    if (HasFrameData()) renWaitPendingDrawJobs();
    if (effectParams != nullptr) {
        effectParams->data[kRenEffectParamToggle] = 0;
        std::memset(effectParams->data + kRenEffectParamAreas[1], 0, kRenEffectParamAreaBytes);
    }
    hideInMainView = 0;
}

// Tests the same flags as the constructor's slot rule, but on the materials in place now, so a
// swap can change the answer.
bool renModel::NeedsOwnDrawSlots() const {
    if ((flags & kRenModelNoSlots) != 0) return true;
    for (uint32_t i = 0; i < materialCount; ++i)
        if (const renMaterialClientParm* definition = SlotMaterial(i);
            definition != nullptr && (definition->Flags() & kRenMaterialNoSlotBits) != 0)
            return true;
    return false;
}

// Below 0x1000 none of the mapped bits can be set and the draw flags pass through. Above that,
// each mapped draw flag is set or cleared to match: draw flags 0x30 with primitive flags 0x1000
// give 0x20, since 0x20 is set and 0x10 is cleared.
uint32_t renMapPrimitiveFlags(uint32_t drawFlags, uint32_t primitiveFlags) {
    if (primitiveFlags < 0x1000) return drawFlags;
    static constexpr uint32_t kPairs[4][2] = {
        {0x20, 0x1000}, {0x10, 0x2000}, {0x200, 0x4000}, {0x4000, 0x8000}};
    for (const auto& pair : kPairs)
        drawFlags = (primitiveFlags & pair[1]) != 0 ? drawFlags | pair[0] : drawFlags & ~pair[0];
    return drawFlags;
}

// Returns true only if the slot really changed; false covers unusable input, a failed instance and
// a material that is already in place.
bool renModel::SwapMaterial(uint32_t slot, const renMaterialClientParm* material) {
    TB_ASSERT(Thread_IsMainThread(), "renModel::SwapMaterial off the main thread");
    if (material == nullptr || materials == nullptr || slot >= materialCount || owner == nullptr)
        return false;
    const renMaterial* current = materials[slot];
    if (current != nullptr && current->Definition() == material) return false;
    // The new instance is obtained before anything is touched, so a failure leaves the model
    // drawing as before.
    renMaterial* instance = const_cast<renMaterialClientParm*>(material)->GetInstance(owner, 0);
    if (instance == nullptr) return false;
    // Draw jobs read the slots: none may run while they change.
    if (HasFrameData()) renWaitPendingDrawJobs();
    materials[slot] = instance;
    RebuildDrawSlots();
    return true;
}

// Gives the model a private copy of the draw slots on first use and then rebuilds them from its
// current materials. The parameters' slots stay as they are, so other models of the same
// parameters are not affected.
void renModel::RebuildDrawSlots() {
    TB_ASSERT(Thread_IsMainThread(), "renModel::RebuildDrawSlots off the main thread");
    const renModelClientParm* parm = Parm();
    if (parm == nullptr || parm->primitiveCount <= 0 || parm->drawSlots == nullptr) return;
    if (HasFrameData()) renWaitPendingDrawJobs();
    const auto count = static_cast<uint32_t>(parm->primitiveCount);
    if (ownDrawSlots == nullptr) {
        ownDrawSlots = static_cast<renPartDrawSlot*>(Mem_GlobalAlloc(sizeof(renPartDrawSlot) * count, 16));
        if (ownDrawSlots == nullptr) return;
        // Primitives the walk does not reach keep the parameters' slots.
        for (uint32_t i = 0; i < count; ++i) ownDrawSlots[i] = parm->drawSlots[i];
    }
    renModelData_ForEach(modelData, [&](const renModelPrimitiveRef& ref) {
        const renPrimitive* primitive = ref.primitive;
        if (primitive->index >= count) return;
        ownDrawSlots[primitive->index] =
            parm->MakeDrawSlot(primitive, ref.recordBytes, SlotMaterial(primitive->materialSlot));
    });
}

void renModel_ApplyMaterialSwapKeysToModels(goGameObject* object, const renSwapKeyList& keys, int32_t) {
    if (object == nullptr) return;
    goClientIterator it;
    for (goClientIterator::StartForType(&it, object, kRenModelServerId); it.Current() != nullptr; it.Next()) {
        goClient* client = it.Current();
        if (client->Kind() != kRenModelKindModel) continue;
        auto* model = static_cast<renModel*>(client);
        const renModelClientParm* parm = model->Parm();
        if (parm == nullptr) continue;
        // The variants of the definitions the model data names: keys that match nothing restore them.
        for (uint32_t slot = 0; slot < model->materialCount; ++slot) {
            const renMaterialClientParm* named = parm->Material(slot);
            const renMaterialClientParm* variant = named != nullptr ? named->FindSwapVariant(keys) : nullptr;
            // A slot without a matching variant is left alone. SwapMaterial ignores a variant
            // already in place, so applying the same keys twice rebuilds nothing the second time.
            if (variant != nullptr) model->SwapMaterial(slot, variant);
        }
    }
}

// Returns the area the toggle byte selects: the first while it is 0, the second otherwise. The
// pointer goes stale in meaning once the toggle changes, so ask again after that.
float* renModel_EffectParams(renModel* model) {
    if (model == nullptr || model->effectParams == nullptr) return nullptr;
    uint8_t* data = model->effectParams->data;
    return reinterpret_cast<float*>(data + kRenEffectParamAreas[data[kRenEffectParamToggle] != 0 ? 1 : 0]);
}

renModel* renModel_Create(const renModelClientParm* parm, goGameObject* owner) {
    if (parm == nullptr) return nullptr;
    void* memory = Mem_GlobalAlloc(sizeof(renModel), alignof(renModel));
    if (memory == nullptr) return nullptr;
    return new (memory) renModel(parm, owner);
}

void renModel_Destroy(renModel* model) {
    if (model == nullptr) return;
    model->~renModel();
    Mem_GlobalFree(model);
}

// Static mesh sets

renStaticMeshClientParm* renStaticMeshClientParm_Create(const void* record, uint32_t length) {
    // The new object owns a copy of the record, so the caller may let go of its own. If the object
    // cannot be allocated, the copy is freed at once. Only the type word is filled in here; draw
    // info is built when a mesh is constructed.
    svrClientParm* copy = renModelRecord_Copy(record, length);
    if (copy == nullptr) return nullptr;
    void* memory = Mem_GlobalAlloc(sizeof(renStaticMeshClientParm), 16);
    if (memory == nullptr) {
        renModelRecord_Free(copy);
        return nullptr;
    }
    auto* parm = new (memory) renStaticMeshClientParm;
    parm->typeWord = copy->typeWord;
    parm->record = copy;
    return parm;
}

// Release runs first, while the draw info, geometry and record it may need are still there. The
// members' memory follows, and the object itself goes last.
void renStaticMeshClientParm_Destroy(renStaticMeshClientParm* parm) {
    if (parm == nullptr) return;
    renStaticMeshClientParm_Release(parm);
    Mem_GlobalFree(parm->drawInfo); // the block's start
    if (parm->geometry != nullptr) {
        // The memory goes back through Mem_GlobalFree, which runs no destructor, so it is called
        // by hand first.
        parm->geometry->~renStaticGeometry();
        Mem_GlobalFree(parm->geometry);
    }
    Mem_GlobalFree(parm->materials);
    renModelRecord_Free(parm->record);
    PooledList::Destroy(&parm->children);
    parm->~renStaticMeshClientParm();
    Mem_GlobalFree(parm);
}

renStaticMesh::renStaticMesh(const renStaticMeshClientParm* parm, goGameObject* ownerObject)
    : goAttachmentClient(parm, ownerObject, NoPlacement{}) {
    if (ownerObject != nullptr) transform.Place(ownerObject, 0xFFFE, Mat44_Identity());
    auto* set = const_cast<renStaticMeshClientParm*>(parm);
    // Runs for each mesh constructed from the same parameters, and writes into them, hence the
    // cast. parm must not be shared with code that expects it to stay unchanged during this call.
    renStaticMeshClientParm_BuildDrawInfo(set);
}

renStaticMesh::~renStaticMesh() = default;
