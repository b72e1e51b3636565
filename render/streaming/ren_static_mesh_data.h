// Static mesh data (model server kind 4) read from a package: every table offset, count and
// 16-bit index is checked once against the record's bytes, so the set's code can index the
// tables without further tests. A set holds at most 1,024 instances and 1,024 parts: the
// visibility and own-slot masks have that many bits.
#pragma once

#include <cstdint>

constexpr uint32_t kRenStaticMeshMaxParts = 1024;
constexpr uint32_t kRenStaticMeshMaxInstances = 1024;
constexpr uint32_t kRenStaticMeshHeaderBytes = 144; // up to and with the geometry block pointer
constexpr uint32_t kRenStaticNodeBytes = 48;        // x, y, z axes and translation, three f32 each
constexpr uint32_t kRenStaticPartBytes = 24;
constexpr uint32_t kRenStaticInstanceBytes = 112; // matrix, sphere, attachment, part-range table
constexpr uint32_t kRenStaticPartNodeBytes = 45;  // the object id at 0, the byte at 44
constexpr uint32_t kRenStaticPrimitiveBytes = 28; // the extents at 16, 20 and 24
constexpr uint32_t kRenStaticRangeBytes = 12;

/// The checked tables of one record. Offsets are from the record's start. Nothing writes the
/// bytes: tables may overlap, and a write into one would undo the checks of another.
struct renStaticMeshData {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;

    uint32_t nodeCount = 0;
    uint32_t entryCount = 0; // transform entries: one past the largest a part names
    uint32_t instanceCount = 0;
    uint32_t primitiveCount = 0;
    uint32_t partCount = 0;
    uint32_t partNodeCount = 0; // part node records: one past the largest a part names
    uint32_t groupCount = 0;
    uint32_t positionCount = 0;
    uint32_t rowValueCount = 0;
    uint64_t rowValueOffset = ~uint64_t{0};

    uint32_t nodes = 0;         // 48-byte node transforms
    uint32_t nodePerEntry = 0;  // u16
    uint32_t entryPerPart = 0;  // u16
    uint32_t instanceTable = 0; // i32 self-relative offsets
    uint32_t instancePerPart = 0;
    uint32_t parts = 0;          // 24-byte part records
    uint32_t primitiveTable = 0; // i32 self-relative offsets
    uint32_t primitivePerPart = 0;
    uint32_t partNodeTable = 0; // i32 self-relative offsets
    uint32_t partNodePerPart = 0;
    uint32_t groupKeys = 0; // u64
    uint32_t groupPerPosition = 0;

    /// Twelve floats: x, y, z axes and translation (copied: package tables need not be aligned).
    void NodeTransform(uint32_t node, float out[12]) const;
    uint16_t NodeOfEntry(uint32_t entry) const;
    uint16_t EntryOfPart(uint32_t part) const;
    uint16_t NodeOfPart(uint32_t part) const { return NodeOfEntry(EntryOfPart(part)); }
    uint16_t InstanceOfPart(uint32_t part) const;
    uint16_t PrimitiveOfPart(uint32_t part) const;
    uint16_t PartNodeOfPart(uint32_t part) const;
    uint16_t GroupOfPosition(uint32_t position) const;
    uint64_t GroupKey(uint32_t group) const;
    const uint8_t* Part(uint32_t part) const { return bytes + parts + part * kRenStaticPartBytes; }
    uint32_t PartFlags(uint32_t part) const;
    uint32_t PartMaterialSlot(uint32_t part) const;
    int32_t PartRow(uint32_t part) const;
    uint32_t PartRowValue(uint32_t part) const;
    const uint8_t* Instance(uint32_t instance) const;
    const uint8_t* Primitive(uint32_t primitive) const;
    const uint8_t* PartNode(uint32_t record) const;
    /// The instance's parts [first, end).
    uint16_t InstanceFirstPart(uint32_t instance) const;
    uint16_t InstanceEndPart(uint32_t instance) const;
    uint64_t InstanceObjectId(uint32_t instance) const;
    int32_t InstanceJoint(uint32_t instance) const;
    /// The 4 x 4 world matrix (rows x, y, z, translation) and the sphere (centre, radius).
    void InstanceMatrix(uint32_t instance, float out[16]) const;
    void InstanceSphere(uint32_t instance, float out[4]) const;
    /// Node of the last part - node of the first part + 1; 0 without parts.
    uint32_t InstanceNodeSpan(uint32_t instance) const;
};

/// Checks the record (`size` bytes at `bytes`) and fills `out`; false with a logged reason when
/// any table, index or part range lies outside it, an index is out of its table, the group
/// index is not sorted, or the set has more than 1,024 instances, positions or parts.
/// `geometryBytes` bounds the row values in the package's geometry block (0: none there).
bool renStaticMeshData_Read(const void* bytes, uint32_t size, uint64_t geometryBytes, renStaticMeshData* out);
