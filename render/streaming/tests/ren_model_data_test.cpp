// Model data and records: slot lists, the checked walks over model data, primitive flags, and
// the writer's records against the reader's checks.

#include "render/streaming/ren_model.h"

#include "core/text/string_hash.h"
#include "render/streaming/tests/ren_model_fixture.h"
#include "tools/model_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

namespace {

using modeltest::ModelDataBytes;
using modeltest::Put16;
using modeltest::Put32;

// Growth is to the exact need, not by doubling: the fifth push leaves a capacity of 5, and after
// forty pushes the capacity is still no larger than the count.
TEST(RenSlotList, FourInlineAFifthMovesToTheHeapAndBack) {
    renSlotList list;
    for (uint16_t v = 1; v <= 4; ++v) ASSERT_TRUE(list.Push(v));
    EXPECT_TRUE(list.IsInline());
    EXPECT_EQ(list.Capacity(), 4u);
    ASSERT_TRUE(list.Push(5));
    EXPECT_FALSE(list.IsInline());
    EXPECT_EQ(list.Capacity(), 5u);
    for (uint16_t v = 6; v <= 40; ++v) ASSERT_TRUE(list.Push(v));
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(list[i], i + 1);
    // A reserve below the count is raised to the count, so asking for 2 with forty values held
    // succeeds, drops nothing and leaves a capacity of 40.
    ASSERT_TRUE(list.Reserve(2)) << "never below the count";
    EXPECT_EQ(list.Capacity(), 40u);
    list.Clear();
    EXPECT_TRUE(list.IsInline());
    EXPECT_EQ(list.Count(), 0u);
    // Shrinking back to four keeps the values inline.
    ASSERT_TRUE(list.Reserve(9));
    // Reserve(9) has already moved the empty list to the heap, so these two values are written
    // there. Reserve(0) is then raised to the count of 2, which fits the four inline places, and
    // the values must be copied back before the heap block goes.
    ASSERT_TRUE(list.Push(3));
    ASSERT_TRUE(list.Push(4));
    ASSERT_TRUE(list.Reserve(0));
    EXPECT_TRUE(list.IsInline());
    EXPECT_EQ(list[0], 3);
    EXPECT_EQ(list[1], 4);
}

TEST(RenModelData, TheWalkVisitsNodesLodsAndPrimitivesInOrder) {
    // Each outer entry is a node and each number in it the primitive count of one LOD: node 0 has
    // LODs of two and one primitives, node 1 has no LOD, node 2 has one LOD of three.
    ModelDataBytes data({{2, 1}, {}, {3}});
    const renModelData view = data.View();
    EXPECT_EQ(view.NodeCount(), 3u);
    EXPECT_EQ(view.NodeJoint(2), 12);
    // There are three nodes, so index 3 is one past the last and answers -1 instead of reading
    // beyond the table.
    EXPECT_EQ(view.NodeJoint(3), -1);
    EXPECT_EQ(view.RootJoint(), 7);
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint16_t>> seen;
    EXPECT_TRUE(renModelData_ForEach(view, [&](const renModelPrimitiveRef& r) {
        seen.emplace_back(r.node, r.lod, r.index, r.primitive->index);
        // The byte count handed to the callback runs from the record to the end of the data, not
        // to the end of that one record. It is the bound that renPrimitive_CheckRecord gets in the
        // tests below.
        EXPECT_EQ(r.recordBytes, view.size - (reinterpret_cast<uint8_t*>(r.primitive) - view.bytes));
    }));
    // The columns are node, LOD, index within the LOD and the record's own index. The third
    // restarts at each LOD while the fourth runs on from 0 to 5, and node 1 gives no row because
    // it has no LODs.
    const decltype(seen) expected = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 0, 2},
                                     {2, 0, 0, 3}, {2, 0, 1, 4}, {2, 0, 2, 5}};
    EXPECT_EQ(seen, expected);
}

// The bias of the named models: once per node, only nodes with several LODs, never past the
// ceiling and never below 0.
TEST(RenModelData, LodBiasShortensSwitchDistancesOncePerNode) {
    // The hash ignores case, so a mixed-case name finds its entry. A name that is not listed, or a
    // hash of 0, gives a bias of 0, which shortens nothing.
    EXPECT_EQ(renModelLodBias_Find(StringHash64NoCase("mdl_TROLL20")), 2.0f);
    EXPECT_EQ(renModelLodBias_Find(StringHash64NoCase("MDL_wolf00")), 1.0f);
    EXPECT_EQ(renModelLodBias_Find(StringHash64NoCase("MDL_wolf01")), 0.0f);
    EXPECT_EQ(renModelLodBias_Find(0), 0.0f);

    ModelDataBytes data({{1, 1}, {1}, {1, 1}});
    // Two offsets are followed: the table gives the node's from the start of the data, and the
    // node gives the LOD's from the node itself, hence the sum. The pointer leads into data.bytes,
    // so writes through it edit the model in place, and it is valid only while that vector is not
    // resized.
    auto lodSwitch = [&](uint32_t n, uint32_t l) -> float* {
        uint32_t node, lod;
        std::memcpy(&node, data.bytes.data() + kModelDataNodes + 4 * n, 4);
        std::memcpy(&lod, data.bytes.data() + node + kModelNodeLods + 4 * l, 4);
        return reinterpret_cast<float*>(data.bytes.data() + node + lod + kModelLodSwitch);
    };
    *lodSwitch(0, 0) = 5.0f;
    *lodSwitch(0, 1) = kRenLodBiasCeiling;
    *lodSwitch(1, 0) = 0.5f;
    *lodSwitch(2, 0) = 0.5f;
    *lodSwitch(2, 1) = 3.0f;
    // The result counts nodes, not distances: three distances change (5 to 3, 0.5 to 0, 3 to 1),
    // but they belong to nodes 0 and 2 only.
    EXPECT_EQ(renModelData_ApplyLodBias(data.View(), 2.0f), 2u);
    EXPECT_EQ(*lodSwitch(0, 0), 3.0f);
    EXPECT_EQ(*lodSwitch(0, 1), kRenLodBiasCeiling) << "at the ceiling: unchanged";
    EXPECT_EQ(*lodSwitch(1, 0), 0.5f) << "a node with one LOD keeps it";
    EXPECT_EQ(*lodSwitch(2, 0), 0.0f) << "never below 0";
    EXPECT_EQ(*lodSwitch(2, 1), 1.0f);
    // The mark lives in the data, not in the view, so a second call through a new view still finds
    // it. Without it the first distance would drop again, from 3 to 1.
    EXPECT_EQ(renModelData_ApplyLodBias(data.View(), 2.0f), 0u) << "marked nodes are not biased again";
    EXPECT_EQ(*lodSwitch(0, 0), 3.0f);
}

// Every offset of the data is checked: a walk stops at the first that leaves the data, after
// the primitives before it, and reads nothing outside (AddressSanitizer watches the copies).
TEST(RenModelData, OffsetsOutsideTheDataStopTheWalk) {
    // Each case damages one value of otherwise valid data, and `visited` is the number of
    // primitives the walk must still deliver before it stops there.
    struct Case {
        const char* what;
        void (*spoil)(ModelDataBytes& d);
        size_t visited;
    } const cases[] = {
        {"node count past the table", [](ModelDataBytes& d) { Put16(d.bytes, kModelDataNodeCount, 60000); },
         0},
        {"negative node offset", [](ModelDataBytes& d) { Put32(d.bytes, kModelDataNodes + 4, 0x80000000u); },
         3},
        {"node past the end",
         [](ModelDataBytes& d) { Put32(d.bytes, kModelDataNodes + 4, uint32_t(d.bytes.size() - 8)); }, 3},
        {"LOD count past the data",
         [](ModelDataBytes& d) {
             // Entry 1 of the node table is read to find the second node. The count is a single
             // byte, so 255 is the largest it can claim, a table of 255 * 4 = 1020 bytes.
             uint32_t node;
             std::memcpy(&node, d.bytes.data() + kModelDataNodes + 4, 4);
             d.bytes[node + kModelNodeLodCount] = 255;
         },
         3},
        {"LOD record past the end",
         [](ModelDataBytes& d) {
             // The offset is positive even as a signed number, so a test for negative offsets
             // alone lets it through. Adding a node offset of 16 or more to it also overflows a
             // signed 32-bit sum.
             uint32_t node;
             std::memcpy(&node, d.bytes.data() + kModelDataNodes + 4, 4);
             Put32(d.bytes, node + kModelNodeLods, 0x7FFFFFF0u);
         },
         3},
        {"primitive table before the data",
         [](ModelDataBytes& d) {
             // The table's offset counts from the LOD record at node + lod, so this value lands 64
             // bytes before the data wherever the record lies: with node + lod = 200 it is -264,
             // and 200 - 264 = -64.
             uint32_t node, lod;
             std::memcpy(&node, d.bytes.data() + kModelDataNodes + 4, 4);
             std::memcpy(&lod, d.bytes.data() + node + kModelNodeLods, 4);
             Put32(d.bytes, node + lod + kModelLodPrimitives, uint32_t(-int32_t(node + lod + 64)));
         },
         3},
        {"primitive record past the end",
         [](ModelDataBytes& d) { d.bytes.resize(d.primitiveAt[4] + sizeof(renPrimitive) - 1); }, 4},
    };
    for (const Case& c : cases) {
        // Node 0 holds three primitives and node 1 two, so damage to node 1 leaves three visited.
        // The case that cuts the data one byte short of the fifth record's end leaves four.
        ModelDataBytes data({{2, 1}, {2}});
        c.spoil(data);
        // A vector made smaller by resize keeps its old allocation, where a read just past the new
        // end could go unnoticed. The copy is made for the shortened size, which puts the end of
        // the data at the end of its block.
        std::vector<uint8_t> exact(data.bytes);
        size_t visited = 0;
        const bool whole = renModelData_ForEach({exact.data(), uint32_t(exact.size())},
                                                [&](const renModelPrimitiveRef&) { ++visited; });
        EXPECT_FALSE(whole) << c.what;
        EXPECT_EQ(visited, c.visited) << c.what;
    }
    // Empty data counts as a complete walk: the result is true and the callback never runs, unlike
    // damaged data, which gives false.
    EXPECT_TRUE(renModelData_ForEach(renModelData{nullptr, 0}, [](const renModelPrimitiveRef&) { FAIL(); }));
    uint8_t tiny[8] = {};
    EXPECT_EQ((renModelData{tiny, 8}).NodeCount(), 0u);
}

// The four draw bits together are 0x4230. Any primitive bit from 0x1000 up replaces the whole
// group, so 0x4230 with 0x1000 becomes 0x0020. With none of those bits set the group is left
// alone, not cleared.
TEST(RenModelFlags, PrimitiveFlagsOf0x1000OrMoreSetAndClearFourDrawBits) {
    const struct {
        uint32_t draw, primitive, expected;
    } rows[] = {
        {0x4230, 0x0FFF, 0x4230}, // below 0x1000: unchanged
        {0x0000, 0x1000, 0x0020}, {0x0000, 0x2000, 0x0010}, {0x0000, 0x4000, 0x0200},
        {0x0000, 0x8000, 0x4000}, {0x4230, 0x1000, 0x0020}, // the other three cleared
        {0x0001, 0xF000, 0x4231},                           // unrelated bits kept
    };
    for (const auto& r : rows)
        EXPECT_EQ(renMapPrimitiveFlags(r.draw, r.primitive), r.expected)
            << std::hex << r.draw << " " << r.primitive;
}

TEST(RenModelRecords, TheWritersRecordsPassTheReadersChecks) {
    tools::mesh::MeshDesc mesh;
    tools::model::ModelRecords records = tools::model::BuildModelRecords(mesh, kRenModelNoSlots);
    const renModelData data{records.data.data(), static_cast<uint32_t>(records.data.size())};
    ASSERT_EQ(data.NodeCount(), 1u);
    uint32_t visited = 0;
    ASSERT_TRUE(renModelData_ForEach(data, [&](const renModelPrimitiveRef& ref) {
        ++visited;
        const char* why = nullptr;
        EXPECT_TRUE(renPrimitive_CheckRecord(ref.primitive, ref.recordBytes, &why)) << why;
        renPrimitiveLayout layout;
        EXPECT_TRUE(renPrimitive_Describe(ref.primitive, records.geometry.size(), &layout, &why)) << why;
        EXPECT_EQ(layout.usedStreams, 1);
        EXPECT_EQ(layout.stride[0], 32u);
        EXPECT_EQ(layout.indexBytes, ref.primitive->indexCount * 2);
        // Each cell of the ring-by-tube grid is a quad of two triangles, hence six indices: 24 by
        // 12 segments would give 288 cells and 1728 indices.
        EXPECT_EQ(ref.primitive->indexCount, mesh.ringSegments * mesh.tubeSegments * 6);
        // One byte less of geometry and the last vertex lies outside it.
        EXPECT_FALSE(renPrimitive_Describe(ref.primitive, records.geometry.size() - 1, &layout, &why));
    }));
    // A walk over data without primitives also returns true, so this count is what proves that the
    // checks in the callback ran.
    EXPECT_EQ(visited, 1u);
    float sphere[4];
    data.Sphere(sphere);
    // The radius is half the diagonal of the bounding box, with half extents 0.93, 0.93 and 0.28:
    // about 1.345, more than the 0.93 the torus itself reaches sideways.
    EXPECT_NEAR(sphere[0], std::sqrt(2 * 0.93f * 0.93f + 0.28f * 0.28f), 0.02f) << "the torus's box";
    uint32_t flags = 0;
    std::memcpy(&flags, records.component.data() + 48, 4);
    EXPECT_EQ(flags, kRenModelNoSlots);
    EXPECT_EQ(records.component.size(), kRenModelRecordBytes);
}

// A skinned writer's model: its layout asks for the skinned variant, each vertex names joints
// 0 and 1 and weighs them by its height (all joint 0 below the skin's low, all joint 1 above
// its high), and the record still passes the reader's checks; a rigid model asks for none.
TEST(RenModelRecords, AWrittenSkinWeighsTwoJointsByHeight) {
    tools::mesh::MeshDesc torus;
    const tools::model::SkinDesc skin{-0.1f, 0.1f};
    for (const bool skinned : {false, true}) {
        tools::model::ModelRecords records =
            tools::model::BuildModelRecords(torus, 0, skinned ? &skin : nullptr);
        const renModelData data{records.data.data(), static_cast<uint32_t>(records.data.size())};
        // An ASSERT inside the callback returns from the callback alone; the walk continues with
        // the next primitive.
        ASSERT_TRUE(renModelData_ForEach(data, [&](const renModelPrimitiveRef& ref) {
            const renPrimitive* p = ref.primitive;
            const char* why = nullptr;
            ASSERT_TRUE(renPrimitive_CheckRecord(p, ref.recordBytes, &why)) << why;
            renPrimitiveLayout layout;
            ASSERT_TRUE(renPrimitive_Describe(p, records.geometry.size(), &layout, &why)) << why;
            // Skinning adds 32 bytes to the vertex: four joint indices and four weights, all
            // stored as floats.
            EXPECT_EQ(layout.stride[0], skinned ? 64u : 32u);
            const uint8_t* attributes = reinterpret_cast<const uint8_t*>(p) + p->attributeTableOffset;
            const uint32_t features = renVertexLayout_FeatureFlags(attributes, p->attributeCount, p->flags);
            EXPECT_EQ((features & kRenVertexSkinned) != 0, skinned);
            if (!skinned) return;
            // The map holds 4-bit entries, each the position of an attribute in the table. The
            // entry numbers and the usage codes are crossed here: entry 10 (bit 40) leads to usage
            // 9, the indices, and entry 9 (bit 36) to usage 10, the weights.
            const uint32_t indexField = (p->semanticMap >> 40) & 0xF,
                           weightField = (p->semanticMap >> 36) & 0xF;
            // A 4-bit entry can be as high as 15, so it is checked against the attribute count
            // before it indexes the table.
            ASSERT_LT(indexField, p->attributeCount);
            ASSERT_LT(weightField, p->attributeCount);
            EXPECT_EQ(attributes[8 * indexField], 9) << "BLENDINDICES";
            EXPECT_EQ(attributes[8 * weightField], 10) << "BLENDWEIGHT";
            uint32_t streamAt = 0;
            std::memcpy(&streamAt, reinterpret_cast<const uint8_t*>(p) + p->streamTableOffset, 4);
            uint32_t top = 0, bottom = 0;
            for (uint32_t v = 0; v < p->vertexCount; ++v) {
                // The stream's offset counts from the start of the geometry, and 64 is the skinned
                // stride checked above. Within the vertex, byte 3 of an 8-byte attribute record
                // gives the field's offset.
                const uint8_t* vertex = records.geometry.data() + streamAt + 64 * v;
                float position[3], indices[4], weights[4];
                std::memcpy(position, vertex, sizeof position);
                std::memcpy(indices, vertex + attributes[8 * indexField + 3], sizeof indices);
                std::memcpy(weights, vertex + attributes[8 * weightField + 3], sizeof weights);
                ASSERT_EQ(indices[0], 0.0f);
                ASSERT_EQ(indices[1], 1.0f);
                ASSERT_NEAR(weights[0] + weights[1], 1.0f, 1e-6f) << "vertex " << v;
                ASSERT_EQ(weights[2] + weights[3], 0.0f);
                // The weight of joint 1 rises linearly from -0.1 to 0.1: a vertex at height 0.05
                // gets 0.15 / 0.2 = 0.75, and joint 0 the other 0.25.
                const float expected = std::clamp((position[1] + 0.1f) / 0.2f, 0.0f, 1.0f);
                ASSERT_NEAR(weights[1], expected, 1e-5f) << "vertex " << v;
                // These counts show that both ends of the clamp are reached; a mesh lying wholly
                // between the two heights would pass the checks above without testing them.
                top += weights[1] == 1.0f ? 1 : 0;
                bottom += weights[0] == 1.0f ? 1 : 0;
            }
            EXPECT_GT(top, 0u) << "the tube's top follows joint 1 alone";
            EXPECT_GT(bottom, 0u) << "its bottom joint 0 alone";
        }));
    }
}

// A mesh that weighs its own joints: each vertex of the written stream carries the joints and
// weights of its limb (a box wholly joint 3, one wholly joint 9), whatever its height.
TEST(RenModelRecords, AMeshsOwnWeightsGoToEachOfItsVertices) {
    tools::mesh::MeshDesc limbs;
    std::string error;
    ASSERT_TRUE(
        tools::mesh::ParseMeshDesc("limb 3 -1 0 0 0.5 2 0.5\nlimb 9 1 0 0 0.5 2 0.5\n", &limbs, &error))
        << error;
    // No skin is passed, so the skinned layout asked for below can come only from the joints the
    // mesh names itself.
    tools::model::ModelRecords records = tools::model::BuildModelRecords(limbs, 0);
    const renModelData data{records.data.data(), static_cast<uint32_t>(records.data.size())};
    uint32_t visited = 0;
    ASSERT_TRUE(renModelData_ForEach(data, [&](const renModelPrimitiveRef& ref) {
        const renPrimitive* p = ref.primitive;
        ++visited;
        const uint8_t* attributes = reinterpret_cast<const uint8_t*>(p) + p->attributeTableOffset;
        ASSERT_NE(renVertexLayout_FeatureFlags(attributes, p->attributeCount, p->flags) & kRenVertexSkinned,
                  0u);
        const uint32_t indexField = (p->semanticMap >> 40) & 0xF, weightField = (p->semanticMap >> 36) & 0xF;
        uint32_t streamAt = 0;
        std::memcpy(&streamAt, reinterpret_cast<const uint8_t*>(p) + p->streamTableOffset, 4);
        // Two boxes of six faces with four corners each: corners are not shared between faces,
        // since each face needs its own normal.
        ASSERT_EQ(p->vertexCount, 48u);
        for (uint32_t v = 0; v < p->vertexCount; ++v) {
            const uint8_t* vertex = records.geometry.data() + streamAt + 64 * v;
            float position[3], indices[4], weights[4];
            std::memcpy(position, vertex, sizeof position);
            std::memcpy(indices, vertex + attributes[8 * indexField + 3], sizeof indices);
            std::memcpy(weights, vertex + attributes[8 * weightField + 3], sizeof weights);
            // The boxes are centred at x = -1 and x = 1 and are too narrow to reach 0, so the sign
            // of x tells which limb a vertex belongs to.
            EXPECT_EQ(indices[0], position[0] < 0.0f ? 3.0f : 9.0f) << "vertex " << v;
            EXPECT_EQ(weights[0], 1.0f) << "vertex " << v;
            EXPECT_EQ(weights[1] + weights[2] + weights[3], 0.0f) << "vertex " << v;
        }
    }));
    EXPECT_EQ(visited, 1u);
}

// The writer's normal stream: semantic field 3 names a three-float attribute of usage 1 in the
// vertex, and each vertex's normal is a unit normal of its surface: a torus's smooth one within
// two degrees of the direction away from its tube's centre line, a box's its face's outward axis,
// a quad's the side its triangles face (+z, clockwise seen from there).
TEST(RenModelRecords, EveryVertexCarriesItsSurfacesUnitNormal) {
    tools::mesh::MeshDesc torus, quad, box;
    quad.shape = tools::mesh::Shape::kQuad;
    box.shape = tools::mesh::Shape::kBox;
    box.boxSize[0] = 3.0f;
    for (const tools::mesh::MeshDesc& mesh : {torus, quad, box}) {
        tools::model::ModelRecords records = tools::model::BuildModelRecords(mesh, 0);
        const renModelData data{records.data.data(), static_cast<uint32_t>(records.data.size())};
        ASSERT_TRUE(renModelData_ForEach(data, [&](const renModelPrimitiveRef& ref) {
            const renPrimitive* p = ref.primitive;
            const uint32_t field = (p->semanticMap >> 12) & 0xF;
            ASSERT_LT(field, p->attributeCount);
            // An attribute record is 8 bytes: usage, component type, component count, offset
            // within the vertex and stream, in that order, as far as this test reads it.
            const uint8_t* attribute =
                reinterpret_cast<const uint8_t*>(p) + p->attributeTableOffset + 8 * field;
            EXPECT_EQ(attribute[0], 1) << "the NORMAL input";
            EXPECT_EQ(attribute[1], 0) << "floats";
            EXPECT_EQ(attribute[2], 3);
            EXPECT_EQ(attribute[4], 0) << "in the one stream";
            uint32_t streamAt = 0;
            std::memcpy(&streamAt, reinterpret_cast<const uint8_t*>(p) + p->streamTableOffset, 4);
            for (uint32_t v = 0; v < p->vertexCount; ++v) {
                float position[3], normal[3];
                // The step is the rigid stride of 32, which holds because no skin is passed; a
                // skinned vertex would need 64.
                const uint8_t* vertex = records.geometry.data() + streamAt + 32 * v;
                std::memcpy(position, vertex, sizeof position);
                std::memcpy(normal, vertex + attribute[3], sizeof normal);
                const float length =
                    std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
                ASSERT_NEAR(length, 1.0f, 1e-5f) << "vertex " << v;
                if (mesh.shape == tools::mesh::Shape::kQuad) {
                    // With the length already checked to be 1, a z of exactly 1 leaves x and y
                    // close to nothing.
                    EXPECT_EQ(normal[2], 1.0f);
                } else if (mesh.shape == tools::mesh::Shape::kBox) {
                    // One axis, pointing the way the vertex lies on it.
                    int axis = 0;
                    for (int a = 1; a < 3; ++a)
                        if (std::fabs(normal[a]) > std::fabs(normal[axis])) axis = a;
                    EXPECT_EQ(std::fabs(normal[axis]), 1.0f) << "vertex " << v;
                    // The box is centred on the origin, so an outward normal has the sign of the
                    // position: -1 at x = -1 gives 1, while an inward normal there would give -1.
                    EXPECT_GT(normal[axis] * position[axis], 0.0f) << "vertex " << v;
                } else {
                    // Scaling x and z by majorRadius / reach gives the nearest point of the tube's
                    // centre line. With a major radius of 0.65, a vertex at (0.93, 0, 0) has its
                    // centre at x = 0.65 and an outward direction of (0.28, 0, 0).
                    const float reach = std::sqrt(position[0] * position[0] + position[2] * position[2]);
                    const float out[3] = {position[0] - position[0] * mesh.majorRadius / reach, position[1],
                                          position[2] - position[2] * mesh.majorRadius / reach};
                    // Only the outward vector's length is divided out, because the normal's is
                    // already known to be 1; the result is the cosine of the angle between them.
                    const float dot = (out[0] * normal[0] + out[1] * normal[1] + out[2] * normal[2]) /
                                      std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
                    // The cosine grows as the angle shrinks, so staying under two degrees means
                    // exceeding about 0.9994.
                    ASSERT_GT(dot, std::cos(2.0f * 3.14159265f / 180.0f)) << "vertex " << v;
                }
            }
        }));
    }
}

} // namespace
