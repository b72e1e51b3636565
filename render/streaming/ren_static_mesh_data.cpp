/*
 * Checks the packed record of a static mesh set once and afterwards reads it in place. The read
 * turns the header's relative offsets into byte positions, tests tables, indices and nested
 * records against the record's size, and hands out a small view that copies none of the tables.
 * The accessors compute addresses from that view without testing anything, so they need a
 * successful read and indices below the view's counts. The view points into the caller's bytes,
 * which must stay in place while it is used. A refusal prints its reason and leaves an empty view.
 */
#include "render/streaming/ren_static_mesh_data.h"

#include "core/system/byte_order.h"
#include "core/system/debug_output.h"

#include <cstring>

namespace {

// Field offsets of the record.
constexpr uint32_t kRowValueCount = 28;
// Counted from the start of the geometry block, not of the record.
constexpr uint32_t kRowValueOffset = 32;
// The table fields hold a signed 32-bit distance counted from the field itself.
constexpr uint32_t kNodes = 40;
constexpr uint32_t kNodeCount = 44;
// Has no count field: its length is one more than the largest index in the kEntryPerPart table.
// kPartNodes gets its length from kPartNodePerPart in the same way.
constexpr uint32_t kNodePerEntry = 48;
constexpr uint32_t kEntryPerPart = 56;
constexpr uint32_t kInstances = 64;
constexpr uint32_t kInstanceCount = 68;
constexpr uint32_t kInstancePerPart = 72;
constexpr uint32_t kParts = 80;
constexpr uint32_t kPrimitives = 88;
constexpr uint32_t kPrimitiveCount = 92;
constexpr uint32_t kPrimitivePerPart = 96;
constexpr uint32_t kPartCount = 100;
constexpr uint32_t kPartNodes = 104;
constexpr uint32_t kPartNodePerPart = 112;
constexpr uint32_t kGroupKeys = 120;
constexpr uint32_t kGroupCount = 124;
constexpr uint32_t kGroupPerPosition = 128;
constexpr uint32_t kPositionCount = 132;
// Instance record fields.
constexpr uint32_t kInstanceSphere = 64;
// Counted, like its neighbours, from the start of an instance record, not of the whole record.
constexpr uint32_t kInstanceObject = 80;
constexpr uint32_t kInstanceJoint = 88;
constexpr uint32_t kInstanceRanges = 104;
constexpr uint32_t kInstanceRangeCount = 108;

// Table keeps the first failure and turns later calls into no-ops, so a run of tables can be read
// and tested once at the end. Record reports through its result alone.
struct Reader {
    const uint8_t* bytes;
    uint32_t size;
    const char* failure = nullptr;

    // The table at the offset stored at `field` (counted from the field), `count` x `stride`
    // bytes; 0 with `failure` set when it leaves the record.
    uint32_t Table(uint32_t field, uint64_t count, uint32_t stride, const char* what) {
        if (failure != nullptr) return 0;
        // Worked in 64 bits, so a negative distance shows as such instead of wrapping. Field 72
        // holding 128 gives start 200; 10 parts of 2 bytes end at 220, which fits a record of 220
        // bytes but not one of 219. A table with no entries must still start inside the record or
        // at its end.
        const int64_t start = int64_t{field} + static_cast<int32_t>(LoadLe32(bytes + field));
        if (start < 0 || uint64_t(start) + count * stride > size) {
            failure = what;
            return 0;
        }
        return static_cast<uint32_t>(start);
    }
    // The record named by the i32 at `at` (counted from it), `bytes` long.
    bool Record(uint32_t at, uint32_t length, uint32_t* out) const {
        const int64_t start = int64_t{at} + static_cast<int32_t>(LoadLe32(bytes + at));
        if (start < 0 || uint64_t(start) + length > size) return false;
        *out = static_cast<uint32_t>(start);
        return true;
    }
    uint16_t U16(uint32_t table, uint32_t index) const { return LoadLe16(bytes + table + 2 * index); }
};

bool Fail(uint32_t size, const char* what) {
    tb::DebugPrintf("renStaticMeshData: %s (a record of %u bytes); the set is refused\n", what, size);
    return false;
}

// Every entry of a u16 table below `limit`; one past the largest in `largest` when asked.
bool IndicesBelow(const Reader& r, uint32_t table, uint32_t count, uint32_t limit, uint32_t* largest) {
    // The values 3, 0, 5 give 6, the length a table needs for index 5 to be valid; an empty table
    // gives 0.
    uint32_t top = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t v = r.U16(table, i);
        if (v >= limit) return false;
        if (uint32_t{v} + 1 > top) top = uint32_t{v} + 1;
    }
    if (largest != nullptr) *largest = top;
    return true;
}

} // namespace

void renStaticMeshData::NodeTransform(uint32_t node, float out[12]) const {
    std::memcpy(out, bytes + nodes + node * kRenStaticNodeBytes, kRenStaticNodeBytes);
}
uint16_t renStaticMeshData::NodeOfEntry(uint32_t entry) const {
    return LoadLe16(bytes + nodePerEntry + 2 * entry);
}
uint16_t renStaticMeshData::EntryOfPart(uint32_t part) const {
    return LoadLe16(bytes + entryPerPart + 2 * part);
}
uint16_t renStaticMeshData::InstanceOfPart(uint32_t part) const {
    return LoadLe16(bytes + instancePerPart + 2 * part);
}
uint16_t renStaticMeshData::PrimitiveOfPart(uint32_t part) const {
    return LoadLe16(bytes + primitivePerPart + 2 * part);
}
uint16_t renStaticMeshData::PartNodeOfPart(uint32_t part) const {
    return LoadLe16(bytes + partNodePerPart + 2 * part);
}
uint16_t renStaticMeshData::GroupOfPosition(uint32_t position) const {
    return LoadLe16(bytes + groupPerPosition + 2 * position);
}
uint64_t renStaticMeshData::GroupKey(uint32_t group) const {
    return LoadLe64(bytes + groupKeys + 8 * group);
}
uint32_t renStaticMeshData::PartFlags(uint32_t part) const {
    return LoadLe32(Part(part));
}
uint32_t renStaticMeshData::PartMaterialSlot(uint32_t part) const {
    return LoadLe32(Part(part) + 4);
}
int32_t renStaticMeshData::PartRow(uint32_t part) const {
    return static_cast<int32_t>(LoadLe32(Part(part) + 16));
}
uint32_t renStaticMeshData::PartRowValue(uint32_t part) const {
    return LoadLe32(Part(part) + 20);
}
// Each table slot holds a distance counted from that slot: slot 2 of a table at 200 lies at 208,
// and a stored 92 there leads to 300. Primitive and PartNode follow the same rule.
const uint8_t* renStaticMeshData::Instance(uint32_t instance) const {
    const uint32_t at = instanceTable + 4 * instance;
    return bytes + at + static_cast<int32_t>(LoadLe32(bytes + at));
}
const uint8_t* renStaticMeshData::Primitive(uint32_t primitive) const {
    const uint32_t at = primitiveTable + 4 * primitive;
    return bytes + at + static_cast<int32_t>(LoadLe32(bytes + at));
}
const uint8_t* renStaticMeshData::PartNode(uint32_t record) const {
    const uint32_t at = partNodeTable + 4 * record;
    return bytes + at + static_cast<int32_t>(LoadLe32(bytes + at));
}
uint16_t renStaticMeshData::InstanceFirstPart(uint32_t instance) const {
    const uint8_t* record = Instance(instance);
    const uint8_t* ranges =
        record + kInstanceRanges + static_cast<int32_t>(LoadLe32(record + kInstanceRanges));
    return LoadLe16(ranges + 8);
}
uint16_t renStaticMeshData::InstanceEndPart(uint32_t instance) const {
    const uint8_t* record = Instance(instance);
    const uint8_t* ranges =
        record + kInstanceRanges + static_cast<int32_t>(LoadLe32(record + kInstanceRanges));
    // The end comes from the last range: with 3 ranges it is read at 2 * kRenStaticRangeBytes +
    // 10. A count of 0 would wrap, which is why the reader refuses it.
    const uint32_t count = LoadLe32(record + kInstanceRangeCount);
    return LoadLe16(ranges + (count - 1) * kRenStaticRangeBytes + 10);
}
uint64_t renStaticMeshData::InstanceObjectId(uint32_t instance) const {
    return LoadLe64(Instance(instance) + kInstanceObject);
}
int32_t renStaticMeshData::InstanceJoint(uint32_t instance) const {
    return static_cast<int32_t>(LoadLe32(Instance(instance) + kInstanceJoint));
}
void renStaticMeshData::InstanceMatrix(uint32_t instance, float out[16]) const {
    std::memcpy(out, Instance(instance), 64);
}
void renStaticMeshData::InstanceSphere(uint32_t instance, float out[4]) const {
    std::memcpy(out, Instance(instance) + kInstanceSphere, 16);
}
// Counts from the first part's node to the last part's, both included: nodes 12 and 15 give 4. An
// instance without parts gives 0, and so does a last node below the first. The parts between are
// not looked at.
uint32_t renStaticMeshData::InstanceNodeSpan(uint32_t instance) const {
    const uint16_t first = InstanceFirstPart(instance);
    const uint16_t end = InstanceEndPart(instance);
    if (end <= first) return 0;
    const uint16_t a = NodeOfPart(first);
    const uint16_t b = NodeOfPart(end - 1u);
    return b >= a ? uint32_t{b} - a + 1 : 0;
}

// The view is built in a local and copied out at the very end, so a failed read leaves out empty,
// with bytes null. The order of the checks matters: counts, then table bounds, then the indices
// inside the tables, as each stage reads bytes the one before has shown to be there.
bool renStaticMeshData_Read(const void* data, uint32_t size, uint64_t geometryBytes, renStaticMeshData* out) {
    *out = renStaticMeshData{};
    if (data == nullptr || size < kRenStaticMeshHeaderBytes) return Fail(size, "the header is cut short");
    const auto* bytes = static_cast<const uint8_t*>(data);
    renStaticMeshData d;
    d.bytes = bytes;
    d.size = size;
    d.nodeCount = LoadLe32(bytes + kNodeCount);
    d.instanceCount = LoadLe32(bytes + kInstanceCount);
    d.primitiveCount = LoadLe32(bytes + kPrimitiveCount);
    d.partCount = LoadLe32(bytes + kPartCount);
    d.groupCount = LoadLe32(bytes + kGroupCount);
    d.positionCount = LoadLe32(bytes + kPositionCount);
    d.rowValueCount = LoadLe32(bytes + kRowValueCount);
    d.rowValueOffset = LoadLe64(bytes + kRowValueOffset);
    if (d.partCount > kRenStaticMeshMaxParts) return Fail(size, "more than 1,024 parts");
    if (d.instanceCount > kRenStaticMeshMaxInstances || d.positionCount > kRenStaticMeshMaxInstances)
        return Fail(size, "more than 1,024 instances or instance positions");
    // A position is used directly as an instance number by the group code, so each one needs an
    // instance record.
    if (d.positionCount > d.instanceCount) return Fail(size, "more instance positions than instances");
    // Counts the u16 indices cannot reach are refused with them.
    if (d.nodeCount > 0xFFFF || d.primitiveCount > 0xFFFF || d.groupCount > 0xFFFF)
        return Fail(size, "a count beyond the 16-bit indices");
    // An offset with all bits set skips this test. Otherwise the offset is compared first, so the
    // subtraction cannot wrap: in a block of 100 bytes with offset 80, 5 values fill the last 20
    // bytes and pass, while 6 need 24 and are refused.
    if (d.rowValueOffset != ~uint64_t{0} &&
        (d.rowValueOffset > geometryBytes ||
         uint64_t{d.rowValueCount} * 4 > geometryBytes - d.rowValueOffset))
        return Fail(size, "the row values lie outside the geometry block");

    Reader r{bytes, size};
    d.nodes = r.Table(kNodes, d.nodeCount, kRenStaticNodeBytes, "the node transforms lie outside the record");
    d.entryPerPart = r.Table(kEntryPerPart, d.partCount, 2, "the transform entries of the parts lie outside");
    d.instanceTable = r.Table(kInstances, d.instanceCount, 4, "the instance table lies outside the record");
    d.instancePerPart = r.Table(kInstancePerPart, d.partCount, 2, "the instances of the parts lie outside");
    d.parts = r.Table(kParts, d.partCount, kRenStaticPartBytes, "the part records lie outside the record");
    d.primitiveTable =
        r.Table(kPrimitives, d.primitiveCount, 4, "the primitive table lies outside the record");
    d.primitivePerPart =
        r.Table(kPrimitivePerPart, d.partCount, 2, "the primitives of the parts lie outside");
    d.partNodePerPart = r.Table(kPartNodePerPart, d.partCount, 2, "the part nodes of the parts lie outside");
    d.groupKeys = r.Table(kGroupKeys, d.groupCount, 8, "the group keys lie outside the record");
    d.groupPerPosition =
        r.Table(kGroupPerPosition, d.positionCount, 2, "the group index lies outside the record");
    // Must come before the index tables are read: a failed table was given position 0, where the
    // header lies.
    if (r.failure != nullptr) return Fail(size, r.failure);

    // Tables whose length is the largest index the parts name.
    if (!IndicesBelow(r, d.entryPerPart, d.partCount, 0xFFFF, &d.entryCount)) return Fail(size, "bad entry");
    // Can be placed only now, since entryCount has just been derived from the parts. The limit
    // above refuses the index 0xFFFF, so that count is at most 0xFFFF.
    d.nodePerEntry =
        r.Table(kNodePerEntry, d.entryCount, 2, "the nodes of the transform entries lie outside");
    if (!IndicesBelow(r, d.partNodePerPart, d.partCount, 0xFFFF, &d.partNodeCount))
        return Fail(size, "bad node");
    d.partNodeTable = r.Table(kPartNodes, d.partNodeCount, 4, "the part node table lies outside the record");
    if (r.failure != nullptr) return Fail(size, r.failure);

    if (!IndicesBelow(r, d.nodePerEntry, d.entryCount, d.nodeCount, nullptr))
        return Fail(size, "a transform entry names a node past the node count");
    if (!IndicesBelow(r, d.instancePerPart, d.partCount, d.instanceCount, nullptr))
        return Fail(size, "a part names an instance past the instance count");
    if (!IndicesBelow(r, d.primitivePerPart, d.partCount, d.primitiveCount, nullptr))
        return Fail(size, "a part names a primitive past the primitive count");
    if (!IndicesBelow(r, d.groupPerPosition, d.positionCount, d.groupCount, nullptr))
        return Fail(size, "an instance position names a group past the group count");
    // RegisterGroups takes each group's positions as one forward run, so 0, 0, 2 passes and 0, 2,
    // 1 is refused; gaps are allowed.
    for (uint32_t p = 1; p < d.positionCount; ++p)
        if (r.U16(d.groupPerPosition, p) < r.U16(d.groupPerPosition, p - 1))
            return Fail(size, "the group index is not sorted");

    uint32_t at = 0;
    for (uint32_t i = 0; i < d.primitiveCount; ++i)
        if (!r.Record(d.primitiveTable + 4 * i, kRenStaticPrimitiveBytes, &at))
            return Fail(size, "a primitive record lies outside the record");
    for (uint32_t i = 0; i < d.partNodeCount; ++i)
        if (!r.Record(d.partNodeTable + 4 * i, kRenStaticPartNodeBytes, &at))
            return Fail(size, "a part node record lies outside the record");
    for (uint32_t i = 0; i < d.instanceCount; ++i) {
        uint32_t record = 0;
        if (!r.Record(d.instanceTable + 4 * i, kRenStaticInstanceBytes, &record))
            return Fail(size, "an instance record lies outside the record");
        const uint32_t ranges = LoadLe32(bytes + record + kInstanceRangeCount);
        uint32_t table = 0;
        // The accessors read a first and a last range, so there must be at least one; the upper
        // limit keeps the byte length within 32 bits.
        if (ranges == 0 || ranges > 0xFFFF ||
            !r.Record(record + kInstanceRanges, ranges * kRenStaticRangeBytes, &table))
            return Fail(size, "an instance's part ranges lie outside the record");
        const uint16_t first = LoadLe16(bytes + table + 8);
        const uint16_t end = LoadLe16(bytes + table + (ranges - 1) * kRenStaticRangeBytes + 10);
        // Equal values pass and stand for an instance without parts. These are the same two values
        // that InstanceFirstPart and InstanceEndPart return, so callers may subtract them.
        if (first > end || end > d.partCount) return Fail(size, "an instance's part range is out of order");
    }
    *out = d;
    return true;
}
