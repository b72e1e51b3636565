// The check of waypoint records: well-formed graphs, curves, source meshes and raw blobs pass;
// each way a package builder can break one (offsets past the end, too many layers or graphs, a
// short layer, a wrong magic or version, column counts that disagree, indices naming no vertex, a
// column table over a layer) is refused with its reason.
#include "nav/wyp_record_check.h"

#include "nav/tests/wyp_test_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using tools::ByteVector;

const char* CheckGraph(const ByteVector& r) {
    return wypCheck_GraphRecord(r.data(), uint32_t(r.size()));
}

TEST(WaypointRecordCheck, WellFormedRecordsPass) {
    EXPECT_EQ(CheckGraph(tools::WaypointGraphRecordBytes(wyptest::TwoColumnGraph())), nullptr);
    tools::WaypointGraphDesc empty;
    EXPECT_EQ(CheckGraph(tools::WaypointGraphRecordBytes(empty)), nullptr) << "a graph of no columns";
    const ByteVector curve = tools::WaypointCurveRecordBytes(wyptest::Curve(3, 2));
    EXPECT_EQ(wypCheck_CurveRecord(curve.data(), uint32_t(curve.size())), nullptr);
    const ByteVector meshes = tools::WaypointSourceMeshRecordBytes(wyptest::SourceMeshes(2));
    EXPECT_EQ(wypCheck_SourceMeshRecord(meshes.data(), uint32_t(meshes.size())), nullptr);
    EXPECT_EQ(wypCheck_SourceMeshData(meshes.data() + 96, uint32_t(meshes.size() - 96), 2), nullptr);
    const ByteVector blob =
        tools::WaypointRawBlobRecordBytes({wyptest::Merged(2, 3), wyptest::Merged(8, 16)});
    EXPECT_EQ(wypCheck_RawBlobRecord(blob.data(), uint32_t(blob.size())), nullptr);
}

struct GraphCase {
    const char* what;
    std::function<void(tools::WaypointGraphDesc*)> change;
    std::function<void(ByteVector*)> patch; // on the record's bytes, after the change
    std::string reason;
};

TEST(WaypointRecordCheck, BrokenGraphsAreRefusedWithTheirReason) {
    const auto none = [](tools::WaypointGraphDesc*) {};
    const auto asIs = [](ByteVector*) {};
    // The first column's offset at 220, the first layer record of the two-column graph at 220+20.
    constexpr size_t kLayers = 220;
    const GraphCase cases[] = {
        {"a column offset past the blob", none, [](ByteVector* r) { tools::Set32(r, kLayers, 0xFFFFF0); },
         "a column of the layer blob lies outside it"},
        {"17 layers",
         [](tools::WaypointGraphDesc* g) { g->columns[1].layers.resize(17, wyptest::Layer(1, 0, 0, 4)); },
         asIs, "a column of the layer blob holds more than 16 layers"},
        {"a layer of 118 bytes",
         [](tools::WaypointGraphDesc* g) { g->columns[0].layers[0].storedSize = 118; }, asIs,
         "a layer record is shorter than 119 bytes"},
        {"a wrong magic", [](tools::WaypointGraphDesc* g) { g->columns[0].layers[1].magic = 0x44544c53; },
         asIs, "a layer record does not begin with \"DTLR\""},
        {"version 2", [](tools::WaypointGraphDesc* g) { g->columns[1].layers[0].version = 2; }, asIs,
         "a layer record is not of version 1"},
        {"a layer naming another column",
         [](tools::WaypointGraphDesc* g) { g->columns[1].layers[0].column = 0; }, asIs,
         "a layer names another column than the one that lists it"},
        {"grids longer than the record",
         [](tools::WaypointGraphDesc* g) { g->columns[0].layers[0].storedSize = 130; }, asIs,
         "a layer's compressed grids pass its end"},
        {"a grid size that is not 3 x w x h",
         [](tools::WaypointGraphDesc* g) { g->columns[0].layers[0].grid = 47; }, asIs,
         "a layer's grid size is not 3 x width x height"},
        {"more columns than the blobs hold",
         [](tools::WaypointGraphDesc* g) { g->columnCountOverride = 90000; }, asIs,
         "the layer blob holds fewer column offsets than columns"},
        {"a tile without \"DNAV\"", none,
         [](ByteVector* r) {
             // The record ends with the second column's tile of 28 bytes, its magic first.
             tools::Set32(r, r->size() - 28, 0x12345678);
         },
         "a tile does not begin with \"DNAV\""},
        {"blobs past the record", none, [](ByteVector* r) { r->resize(r->size() - 1); },
         "the graph's blobs pass the record's end"},
        {"a header cut short", none, [](ByteVector* r) { r->resize(200); },
         "the graph record is shorter than its navigation header"},
        {"a layer over another", none,
         [](ByteVector* r) {
             // The second column's layer offset names the first column's first layer again.
             const uint32_t second = LoadLe32(r->data() + kLayers + 4);
             const uint32_t first = LoadLe32(r->data() + kLayers + LoadLe32(r->data() + kLayers) + 4);
             tools::Set32(r, kLayers + second + 4, first);
         },
         "a layer record lies outside the blob or over another"},
        {"a column table inside a layer", none,
         [](ByteVector* r) {
             // The second column's table moved into the first column's first layer, which the
             // alignment move of that layer would rewrite.
             const uint32_t first = LoadLe32(r->data() + kLayers + LoadLe32(r->data() + kLayers) + 4);
             tools::Set32(r, kLayers + 4, first + 8);
         },
         "a column of the layer blob lies over another column or layer"},
    };
    for (const GraphCase& c : cases) {
        tools::WaypointGraphDesc graph = wyptest::TwoColumnGraph();
        c.change(&graph);
        ByteVector record = tools::WaypointGraphRecordBytes(graph);
        c.patch(&record);
        const char* why = CheckGraph(record);
        ASSERT_NE(why, nullptr) << c.what;
        EXPECT_EQ(std::string(why), c.reason) << c.what;
    }
}

TEST(WaypointRecordCheck, SourceMeshesRawBlobsAndCurvesKeepInsideTheirCounts) {
    // Source meshes: a column count the data does not hold, an index naming no vertex, a vertex
    // count that is not three floats a vertex.
    std::vector<std::vector<tools::WaypointMeshDesc>> columns = wyptest::SourceMeshes(2);
    ByteVector meshes = tools::WaypointSourceMeshRecordBytes(columns);
    const uint32_t dataBytes = uint32_t(meshes.size() - 96);
    EXPECT_STREQ(wypCheck_SourceMeshData(meshes.data() + 96, dataBytes, 3000),
                 "the source meshes hold fewer column offsets than columns");
    for (uint32_t columnsOfGraph : {1u, 3u})
        EXPECT_STREQ(wypCheck_SourceMeshData(meshes.data() + 96, dataBytes, columnsOfGraph),
                     "the source meshes' column table is not of the graph's column count")
            << columnsOfGraph;
    columns[1][0].indices.back() = 4; // four vertices: 0..3
    meshes = tools::WaypointSourceMeshRecordBytes(columns);
    EXPECT_STREQ(wypCheck_SourceMeshData(meshes.data() + 96, dataBytes, 2),
                 "a source mesh's index names no vertex");
    columns[1][0].indices.back() = 3;
    columns[1][0].vertices.pop_back();
    meshes = tools::WaypointSourceMeshRecordBytes(columns);
    EXPECT_STREQ(wypCheck_SourceMeshData(meshes.data() + 96, uint32_t(meshes.size() - 96), 2),
                 "a source mesh's vertex count is not 3 floats a vertex");
    tools::Set32(&meshes, 92, uint32_t(meshes.size()));
    EXPECT_STREQ(wypCheck_SourceMeshRecord(meshes.data(), uint32_t(meshes.size())),
                 "the source-mesh data passes the record's end");
    tools::Set32(&meshes, 88, 0);
    EXPECT_EQ(wypCheck_SourceMeshRecord(meshes.data(), uint32_t(meshes.size())), nullptr) << "no source data";

    // Raw blobs: 9 graphs, 17 layers, data past the end, a short layer.
    const auto checkBlob = [](const std::vector<tools::WaypointMergedTileDesc>& entries, size_t cut = 0) {
        ByteVector blob = tools::WaypointRawBlobRecordBytes(entries);
        blob.resize(blob.size() - cut);
        return wypCheck_RawBlobRecord(blob.data(), uint32_t(blob.size()));
    };
    EXPECT_STREQ(checkBlob({wyptest::Merged(9, 1)}), "a merged tile names more than 8 graphs");
    EXPECT_STREQ(checkBlob({wyptest::Merged(1, 17)}), "a merged tile holds more than 16 layers");
    EXPECT_STREQ(checkBlob({wyptest::Merged(1, 1)}, 1), "the raw blob's data passes the record's end");
    tools::WaypointMergedTileDesc shortLayer = wyptest::Merged(1, 1);
    shortLayer.layers[0].storedSize = 100;
    EXPECT_STREQ(checkBlob({shortLayer}), "a layer record is shorter than 119 bytes");

    // Curves: points past the end.
    ByteVector curve = tools::WaypointCurveRecordBytes(wyptest::Curve(3, 2));
    curve.resize(curve.size() - 4);
    EXPECT_STREQ(wypCheck_CurveRecord(curve.data(), uint32_t(curve.size())),
                 "the curve's points pass the record's end");
}

} // namespace
