// Static mesh data records for tests: nodes, instances with their part ranges, parts,
// primitives and groups, laid out with self-relative offsets as packages carry them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// Describes a static mesh as plain vectors, which StaticMeshBytes then turns into one relocatable
// byte block. Records refer to each other by index: an instance covers a range of parts, and a
// part names its instance, node, primitive and part node record. A test fills or edits the spec
// first and builds the bytes last, since the block is a snapshot that does not follow later
// changes. Indices are written out unchecked, so the spec has to be consistent.
struct StaticMeshSpec {
    struct Instance {
        std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::array<float, 4> sphere{0, 0, 0, 1};
        uint64_t object = 0;
        int32_t joint = -1;
        // A half-open range: firstPart 1 with endPart 2 covers part 1 alone. The default, 0 to 0,
        // is empty.
        uint16_t firstPart = 0;
        uint16_t endPart = 0;
    };
    // The member order matters, because parts are written as brace lists: {0, 1, 1, 0} means flags
    // 0, instance 1, node 1, primitive 0.
    struct Part {
        uint32_t flags = 0;
        uint16_t instance = 0;
        uint16_t node = 0; // the transform entry, mapped one to one onto nodes
        uint16_t primitive = 0;
        uint32_t materialSlot = 0;
        uint16_t partNode = 0; // the part node record
    };
    std::vector<std::array<float, 12>> nodes;
    std::vector<Instance> instances;
    std::vector<Part> parts;
    std::vector<std::array<float, 3>> primitiveExtents;
    std::vector<uint64_t> groupKeys;
    // An index into groupKeys for each position; several positions may name the same group, so the
    // two lists can differ in length.
    std::vector<uint16_t> groupOfPosition;
    std::vector<uint64_t> partNodeObjects{0}; // the object id of each part node record
};

// Nine floats with the scale on the diagonal, then the translation: StaticNode(2, 1, 1, 5) gives
// 2,0,0, 0,1,0, 0,0,1, 5,0,0.
inline std::array<float, 12> StaticNode(float x, float y, float z, float tx = 0, float ty = 0, float tz = 0) {
    return {x, 0, 0, 0, y, 0, 0, 0, z, tx, ty, tz};
}

/// Two instances of one part each on their own nodes, in groups 0x1111 and 0x2222.
inline StaticMeshSpec StaticMeshTwoGroups() {
    StaticMeshSpec s;
    s.nodes = {StaticNode(1, 1, 1), StaticNode(1, 1, 1)};
    // One primitive, shared by both parts.
    s.primitiveExtents = {{1, 2, 3}};
    s.instances.resize(2);
    s.instances[0].endPart = 1;
    s.instances[1].firstPart = 1;
    s.instances[1].endPart = 2;
    s.parts = {{0, 0, 0, 0}, {0, 1, 1, 0}};
    s.groupKeys = {0x1111, 0x2222};
    s.groupOfPosition = {0, 1};
    return s;
}

// Builds the block in its constructor: a fixed header, then each table appended with Grow and tied
// to its header field with Link. Since the links are relative, the bytes can be copied or moved as
// a whole.
struct StaticMeshBytes {
    std::vector<uint8_t> bytes;

    // Copies bytewise, so `at` need not be aligned for T. The range must already exist; callers
    // spell out T because it fixes the stored width.
    template <class T> void Put(size_t at, T v) { std::memcpy(bytes.data() + at, &v, sizeof v); }
    // Rounds the start up to 16 and zero-fills. From 144 bytes, Grow(6) returns 144 and leaves
    // 150; the next call starts at 160. It returns an offset, not a pointer, because the resize
    // may move the storage.
    size_t Grow(size_t n) {
        const size_t at = (bytes.size() + 15) & ~size_t{15};
        bytes.resize(at + n, 0);
        return at;
    }
    // The table's offset stored at `field`, counted from it.
    void Link(size_t field, size_t table) { Put<int32_t>(field, static_cast<int32_t>(table - field)); }

    explicit StaticMeshBytes(const StaticMeshSpec& s) {
        bytes.assign(144, 0);
        Put<uint64_t>(32, ~uint64_t{0});
        const size_t nodes = Grow(48 * s.nodes.size());
        for (size_t i = 0; i < s.nodes.size(); ++i)
            std::memcpy(bytes.data() + nodes + 48 * i, s.nodes[i].data(), 48);
        // The header is 144 bytes, so the nodes start at 144 and field 40 stores 104.
        Link(40, nodes);
        Put<uint32_t>(44, static_cast<uint32_t>(s.nodes.size()));
        // The extra entry keeps the table from being empty when the spec has no nodes; most tables
        // below are padded the same way.
        const size_t perEntry = Grow(2 * s.nodes.size() + 2);
        for (size_t i = 0; i < s.nodes.size(); ++i) Put<uint16_t>(perEntry + 2 * i, static_cast<uint16_t>(i));
        Link(48, perEntry);
        const size_t parts = s.parts.size();
        // Four parallel tables, each indexed by part number, beside the 24-byte part records.
        const size_t entryPerPart = Grow(2 * parts + 2), instancePerPart = Grow(2 * parts + 2);
        const size_t primitivePerPart = Grow(2 * parts + 2), nodeRecordPerPart = Grow(2 * parts + 2);
        const size_t partRecords = Grow(24 * parts + 24);
        for (size_t k = 0; k < parts; ++k) {
            Put<uint16_t>(entryPerPart + 2 * k, s.parts[k].node);
            Put<uint16_t>(instancePerPart + 2 * k, s.parts[k].instance);
            Put<uint16_t>(primitivePerPart + 2 * k, s.parts[k].primitive);
            Put<uint16_t>(nodeRecordPerPart + 2 * k, s.parts[k].partNode);
            Put<uint32_t>(partRecords + 24 * k, s.parts[k].flags);
            Put<uint32_t>(partRecords + 24 * k + 4, s.parts[k].materialSlot);
            // Grow left zeros here, so the -1 values have to be written explicitly.
            Put<int32_t>(partRecords + 24 * k + 8, -1);
            Put<int32_t>(partRecords + 24 * k + 16, -1);
        }
        Link(56, entryPerPart);
        Link(72, instancePerPart);
        Link(96, primitivePerPart);
        Link(112, nodeRecordPerPart);
        Link(80, partRecords);
        Put<uint32_t>(100, static_cast<uint32_t>(parts));
        const size_t partNodeTable = Grow(4 * s.partNodeObjects.size() + 4);
        for (size_t r = 0; r < s.partNodeObjects.size(); ++r) {
            const size_t partNode = Grow(48);
            Put<uint64_t>(partNode, s.partNodeObjects[r]);
            // Each entry is relative to its own position in the table, not to the table's start.
            Link(partNodeTable + 4 * r, partNode);
        }
        Link(104, partNodeTable);
        // Primitives: the extents at 16.
        const size_t primitiveTable = Grow(4 * s.primitiveExtents.size() + 4);
        for (size_t p = 0; p < s.primitiveExtents.size(); ++p) {
            const size_t record = Grow(32);
            std::memcpy(bytes.data() + record + 16, s.primitiveExtents[p].data(), 12);
            Link(primitiveTable + 4 * p, record);
        }
        Link(88, primitiveTable);
        Put<uint32_t>(92, static_cast<uint32_t>(s.primitiveExtents.size()));
        const size_t instanceTable = Grow(4 * s.instances.size() + 4);
        for (size_t i = 0; i < s.instances.size(); ++i) {
            const auto& in = s.instances[i];
            // The record's 112 bytes are a multiple of 16, so the range follows it directly and
            // the link at record + 104 stores 8.
            const size_t record = Grow(112), range = Grow(12);
            std::memcpy(bytes.data() + record, in.matrix.data(), 64);
            std::memcpy(bytes.data() + record + 64, in.sphere.data(), 16);
            Put<uint64_t>(record + 80, in.object);
            Put<int32_t>(record + 88, in.joint);
            Link(record + 104, range);
            // One range per instance; its bounds sit at bytes 8 and 10, after eight zero bytes.
            Put<uint32_t>(record + 108, 1);
            Put<uint16_t>(range + 8, in.firstPart);
            Put<uint16_t>(range + 10, in.endPart);
            Link(instanceTable + 4 * i, record);
        }
        Link(64, instanceTable);
        Put<uint32_t>(68, static_cast<uint32_t>(s.instances.size()));
        const size_t keys = Grow(8 * s.groupKeys.size() + 8);
        for (size_t g = 0; g < s.groupKeys.size(); ++g) Put<uint64_t>(keys + 8 * g, s.groupKeys[g]);
        Link(120, keys);
        Put<uint32_t>(124, static_cast<uint32_t>(s.groupKeys.size()));
        const size_t positions = Grow(2 * s.groupOfPosition.size() + 2);
        for (size_t p = 0; p < s.groupOfPosition.size(); ++p)
            Put<uint16_t>(positions + 2 * p, s.groupOfPosition[p]);
        Link(128, positions);
        // The count of positions, kept apart from the count of groups at 124.
        Put<uint32_t>(132, static_cast<uint32_t>(s.groupOfPosition.size()));
    }
};
