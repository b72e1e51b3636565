/*
 * Builds byte images of records by appending to growing vectors; nothing is kept between calls.
 * Where a block has an offset table, the table is first reserved as zeros, then each slot is
 * patched with the vector's current size just before its item is appended. The graph record builds
 * its layer and tile blobs separately, so their offsets count from each blob's own start, and
 * joins them behind a header holding their sizes. Merged tiles reuse the same layer bodies but are
 * laid out in sequence without offsets. Obstacle and traverse records instead fill default data
 * and pass it to ClientRecordBytes.
 */
#include "tools/waypoint_records.h"

#include <cstring>
#include <iterator>

namespace tools {
namespace {

void PutI32(ByteVector* out, int32_t value) {
    Put32(out, static_cast<uint32_t>(value));
}

void Zeros(ByteVector* out, size_t count) {
    out->insert(out->end(), count, 0);
}

// A layer without its size word: the 56-byte header, the 48-byte block, the grids, the slack.
ByteVector LayerBody(const WaypointLayerDesc& layer, uint32_t column) {
    ByteVector b;
    // Only a header of exactly 56 bytes is copied; any other length falls back to the built one.
    // With a copied header, tx, ty, layer, magic and version are ignored, but width and height can
    // still set the grid size below.
    if (layer.header.size() == 56) {
        b = layer.header;
    } else {
        Put32(&b, layer.magic);
        Put32(&b, layer.version);
        PutI32(&b, layer.tx);
        PutI32(&b, layer.ty);
        PutI32(&b, layer.layer);
        for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) PutF32(&b, v); // bounds
        Put16(&b, 0);
        Put16(&b, 1); // hmin, hmax
        b.push_back(layer.width);
        b.push_back(layer.height);
        b.push_back(0);
        // The last cell index, so width 4 gives 0 to 3. A width of 0 stays at 0 instead of
        // wrapping to 255.
        b.push_back(static_cast<uint8_t>(layer.width > 0 ? layer.width - 1 : 0));
        b.push_back(0);
        b.push_back(static_cast<uint8_t>(layer.height > 0 ? layer.height - 1 : 0));
        // Completes the 56 bytes: 20 for the five words, 24 for the bounds, 4 for the heights, 6
        // single bytes and these 2.
        Put16(&b, 0);
    }
    Put32(&b, layer.column >= 0 ? static_cast<uint32_t>(layer.column) : column);
    Put32(&b, static_cast<uint32_t>(layer.compressed.size()));
    // For the default 4 x 4 layer this gives 3 * 4 * 4 = 48.
    Put32(&b, layer.grid != 0 ? layer.grid : 3u * layer.width * layer.height);
    // Fills the block: three words are 12 bytes, and 12 + 36 = 48. The body is thus 104 bytes plus
    // grids and slack; 3 compressed bytes with a slack of 15 make 122.
    Zeros(&b, 36);
    b.insert(b.end(), layer.compressed.begin(), layer.compressed.end());
    Zeros(&b, size_t(layer.slack > 0 ? layer.slack : 0));
    return b;
}

// An override changes only the size word. The bytes that follow, and the offsets computed after
// them, still go by the real body.
uint32_t StoredSize(const WaypointLayerDesc& layer, size_t bodyBytes) {
    return layer.storedSize >= 0 ? static_cast<uint32_t>(layer.storedSize) : static_cast<uint32_t>(bodyBytes);
}

uint32_t Size32(const ByteVector& bytes) {
    return static_cast<uint32_t>(bytes.size());
}

} // namespace

// The magic takes the first 4 bytes, so filling starts at 4 and a request below 4 still yields 4
// bytes. Each filler byte is the low byte of its own position and repeats after 256.
ByteVector WaypointTileBytes(uint32_t bytes) {
    ByteVector tile;
    Put32(&tile, kWaypointTileMagic);
    for (uint32_t i = 4; i < bytes; ++i) tile.push_back(static_cast<uint8_t>(i));
    return tile;
}

ByteVector WaypointLayerBlobBytes(const WaypointGraphDesc& graph) {
    const uint32_t n = static_cast<uint32_t>(graph.columns.size());
    ByteVector blob(size_t{n} * 4, 0);
    for (uint32_t c = 0; c < n; ++c) {
        const WaypointColumnDesc& column = graph.columns[c];
        // The blob's size at this moment is where the column will start, so this must come before
        // its count is appended. The first column starts right after the offset list: at 4 when
        // there is one column.
        Set32(&blob, size_t{c} * 4, Size32(blob));
        // The table follows the count word. It is kept as an index because appending may move the
        // vector's storage.
        const size_t table = blob.size() + 4;
        Put32(&blob, static_cast<uint32_t>(column.layers.size()));
        Zeros(&blob, column.layers.size() * 4);
        for (size_t l = 0; l < column.layers.size(); ++l) {
            // Layer offsets count from the blob's start, not the column's, and point at the size
            // word. With one column of one layer, the count is at 4, the table at 8 and the layer
            // at 12.
            Set32(&blob, table + l * 4, Size32(blob));
            const ByteVector body = LayerBody(column.layers[l], c);
            Put32(&blob, StoredSize(column.layers[l], body.size()));
            blob.insert(blob.end(), body.begin(), body.end());
        }
    }
    return blob;
}

ByteVector WaypointGraphRecordBytes(const WaypointGraphDesc& graph) {
    const ByteVector layers = WaypointLayerBlobBytes(graph);
    const uint32_t n = static_cast<uint32_t>(graph.columns.size());
    // The tile blob has the same shape as the layer blob: column offsets, then per column a count,
    // a table and sized items.
    ByteVector tiles(size_t{n} * 4, 0);
    for (uint32_t c = 0; c < n; ++c) {
        const WaypointColumnDesc& column = graph.columns[c];
        Set32(&tiles, size_t{c} * 4, Size32(tiles));
        const size_t table = tiles.size() + 4;
        Put32(&tiles, static_cast<uint32_t>(column.tiles.size()));
        // Slots start at zero and stay so for empty tiles. No real tile can have offset 0, since
        // the column offsets occupy the start of the blob.
        Zeros(&tiles, column.tiles.size() * 4);
        for (size_t t = 0; t < column.tiles.size(); ++t) {
            if (column.tiles[t].empty()) continue; // offset 0: no tile for that layer
            Set32(&tiles, table + t * 4, Size32(tiles));
            Put32(&tiles, Size32(column.tiles[t]));
            tiles.insert(tiles.end(), column.tiles[t].begin(), column.tiles[t].end());
        }
    }

    ByteVector record;
    Put32(&record, kWaypointServerId);
    // The id word and these 92 zeros bring the record to 96, where the header goes. Kind 0 adds
    // nothing to the upper half of the id.
    Zeros(&record, kWaypointGraphHeader - 4);
    // Words not set below stay zero: those at 0, 12, 16, 24, 28 and 36.
    ByteVector header(kWaypointHeaderBytes, 0);
    Set32(&header, 4, Size32(layers));
    Set32(&header, 8, Size32(tiles));
    // Stores the float's bit pattern; passing the float to Set32 directly would convert it to an
    // integer.
    auto setF = [&](size_t at, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Set32(&header, at, bits);
    };
    setF(20, graph.lowest);
    setF(32, graph.highest);
    for (int i = 0; i < 3; ++i) setF(40 + size_t(i) * 4, graph.origin[i]);
    Set32(&header, 52, static_cast<uint32_t>(graph.dynamic));
    Set32(&header, 56, static_cast<uint32_t>(graph.tileCapacityByThree));
    setF(60, graph.tileSize);
    // The order here is the layout: cellSize lands at 64 and maxEdge at 64 + 9 * 4 = 100. One more
    // entry would run into the border word at 104.
    const float settings[] = {
        graph.cellSize,   graph.cellHeight, graph.walkableHeight, graph.walkableRadius, graph.walkableClimb,
        graph.slopeAngle, graph.maxError,   graph.detailDistance, graph.detailError,    graph.maxEdge};
    for (size_t i = 0; i < std::size(settings); ++i) setF(64 + i * 4, settings[i]);
    Set32(&header, 104, static_cast<uint32_t>(graph.border));
    Set32(&header, 108, static_cast<uint32_t>(graph.minRegion));
    Set32(&header, 112, static_cast<uint32_t>(graph.mergeRegion));
    Set32(&header, 116, static_cast<uint32_t>(graph.maxVertsPerPoly));
    Set32(&header, 120,
          graph.columnCountOverride >= 0 ? static_cast<uint32_t>(graph.columnCountOverride) : n);
    // The order must match the sizes in the header: 96 + 124 puts the layers at 220, and the tiles
    // start at 220 plus the layer blob's size.
    record.insert(record.end(), header.begin(), header.end());
    record.insert(record.end(), layers.begin(), layers.end());
    record.insert(record.end(), tiles.begin(), tiles.end());
    return record;
}

ByteVector WaypointCurveRecordBytes(const WaypointCurveDesc& curve) {
    ByteVector record;
    // The kind sits in the upper 16 bits: 6 | 1 << 16 is 0x10006.
    Put32(&record, kWaypointServerId | 1u << 16);
    Zeros(&record, 84);
    Zeros(&record, 16); // the two pointer slots, zero in the package
    Put64(&record, curve.nameHash);
    // Both counts are 16-bit, so each profile can hold at most 65535 points for the count to match
    // the points written below.
    Put16(&record, static_cast<uint16_t>(curve.radius.size()));
    Put16(&record, static_cast<uint16_t>(curve.second.size()));
    PutF32(&record, curve.radiusScale);
    PutF32(&record, curve.secondScale);
    // Ends the 40-byte header: 16 + 8 + 4 + 8 + 4. The points then begin at 128, the second array
    // straight after the first at 128 + 8 * radius count.
    Zeros(&record, 4);
    for (const auto& point : curve.radius) PutF32(&record, point[0]), PutF32(&record, point[1]);
    for (const auto& point : curve.second) PutF32(&record, point[0]), PutF32(&record, point[1]);
    return record;
}

ByteVector WaypointSourceMeshRecordBytes(const std::vector<std::vector<WaypointMeshDesc>>& columns) {
    ByteVector data(columns.size() * 4, 0);
    for (size_t c = 0; c < columns.size(); ++c) {
        // Offsets count from the start of the data, not of the record. With one column, its record
        // is at 4, the mesh count at 16, the table at 20 and the first mesh at 24.
        Set32(&data, c * 4, Size32(data));
        Zeros(&data, 12);
        Put32(&data, static_cast<uint32_t>(columns[c].size()));
        const size_t table = data.size();
        Zeros(&data, columns[c].size() * 4);
        for (size_t m = 0; m < columns[c].size(); ++m) {
            const WaypointMeshDesc& mesh = columns[c][m];
            Set32(&data, table + m * 4, Size32(data));
            Zeros(&data, 28);
            PutI32(&data, mesh.area);
            // Counts floats, not vertices: a single triangle with its own corners stores 9 here
            // and 3 for the indices.
            PutI32(&data, static_cast<int32_t>(mesh.vertices.size()));
            for (float v : mesh.vertices) PutF32(&data, v);
            PutI32(&data, static_cast<int32_t>(mesh.indices.size()));
            for (int32_t i : mesh.indices) PutI32(&data, i);
        }
    }
    ByteVector record;
    Put32(&record, kWaypointServerId | 6u << 16);
    Zeros(&record, 84);
    // With no columns the data is empty, so presence and size are both 0 and the record ends at
    // 96.
    PutI32(&record, columns.empty() ? 0 : 1);
    PutI32(&record, static_cast<int32_t>(data.size()));
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

// Entries have no offset table, so a reader has to walk them in order using the counts and sizes.
ByteVector WaypointRawBlobRecordBytes(const std::vector<WaypointMergedTileDesc>& entries) {
    ByteVector data;
    PutI32(&data, static_cast<int32_t>(entries.size()));
    for (const WaypointMergedTileDesc& entry : entries) {
        PutI32(&data, entry.tx);
        PutI32(&data, entry.ty);
        PutI32(&data, static_cast<int32_t>(entry.graphs.size()));
        for (uint64_t id : entry.graphs) Put64(&data, id);
        PutI32(&data, static_cast<int32_t>(entry.layers.size()));
        for (size_t l = 0; l < entry.layers.size(); ++l) {
            // There is no column list here, so 0 is the fallback; a layer with its own column
            // index of 0 or more still writes that.
            const ByteVector body = LayerBody(entry.layers[l], 0);
            Put32(&data, StoredSize(entry.layers[l], body.size()));
            data.insert(data.end(), body.begin(), body.end());
            const ByteVector none;
            // The tile list may be shorter than the layer list: a missing tile is written as size
            // 0 with no bytes. Tiles beyond the last layer are not written.
            const ByteVector& tile = l < entry.tiles.size() ? entry.tiles[l] : none;
            Put32(&data, Size32(tile));
            data.insert(data.end(), tile.begin(), tile.end());
        }
    }
    ByteVector record;
    Put32(&record, kWaypointServerId | 7u << 16);
    Put32(&record, 0);
    Put32(&record, 0);
    PutI32(&record, static_cast<int32_t>(data.size()));
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

ByteVector WaypointObstacleRecordBytes(uint8_t shape, uint8_t zoneFlags) {
    ClientRecordFields fields;
    fields.identity = kWaypointServerId | 2u << 16;
    fields.typeIndex = 90; // tNavObstacle
    // Covers the two bytes in defaults: the shape at 0 and the zone flags at 1.
    fields.dataSize = 2;
    fields.dataAlign = 1;
    fields.animChannelFirst = 0xFFFD; // the owner's model root
    fields.defaults = {shape, zoneFlags};
    return ClientRecordBytes(fields);
}

namespace {

// Default data whose pointer slots hold offsets into it, each slot named by a fixup.
struct TraverseData {
    ByteVector bytes;
    std::vector<uint32_t> fixups;

    // Overwrites bytes already there and never grows the vector, so the instance must be sized
    // first. It writes sizeof(T) bytes, so the argument's type has to match the field's width.
    template <class T> void Put(size_t at, const T& value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
    // A slot is 8 bytes wide and holds the target's offset within bytes; the fixup list records
    // where the slot itself is.
    void Point(size_t slot, size_t target) {
        Put(slot, uint64_t(target));
        fixups.push_back(uint32_t(slot));
    }
    void Text(size_t slot, const std::string& text) {
        // The text goes at the current end, taken before the append, so successive texts follow
        // one another behind the instance.
        const size_t at = bytes.size();
        PutText(&bytes, at, text);
        Point(slot, at);
    }
    ByteVector Record(uint32_t kind, uint32_t typeIndex, uint32_t typeSize) const {
        ClientRecordFields fields;
        fields.identity = kWaypointServerId | kind << 16;
        fields.typeIndex = typeIndex;
        // The size of the instance alone, though defaults also carries the arrays and texts behind
        // it.
        fields.dataSize = typeSize;
        fields.dataAlign = 8;
        fields.animChannelFirst = 0xFFFD;
        fields.fixups = fixups;
        fields.defaults = bytes;
        return ClientRecordBytes(fields);
    }
};

} // namespace

ByteVector WaypointTraverseLinkRecordBytes(const WaypointTraverseLinkDesc& link) {
    TraverseData d;
    // Pointer slots are at 0, 40 and 48, with 4-byte fields from 8 to 35. The first text therefore
    // starts at 56, and bytes 36 to 39 stay zero.
    d.bytes.assign(56, 0);
    d.Put(8, link.distance);
    d.Put(12, link.height);
    d.Put(16, link.xOffset);
    d.Put(20, link.forcedMaxSpeed);
    d.Put(24, link.forcedAcceleration);
    d.Put(28, link.ziplineNumber);
    d.Put(32, link.hintDistance);
    d.Text(0, link.moveType);
    d.Text(40, link.forwardCallback);
    d.Text(48, link.backwardCallback);
    return d.Record(4, 91, 56);
}

ByteVector WaypointTraversePathRecordBytes(const std::vector<WaypointTraverseNodeDesc>& nodes) {
    TraverseData d;
    // The whole node array is reserved before any text is appended, which keeps the nodes
    // contiguous. Node 2 is at 16 + 40 * 2 = 96; with two nodes that is where the texts begin.
    d.bytes.assign(16 + 40 * nodes.size(), 0);
    d.Point(0, 16);
    d.Put(8, uint32_t(nodes.size()));
    for (size_t i = 0; i < nodes.size(); ++i) {
        const size_t at = 16 + 40 * i;
        d.Put(at, nodes[i].firstChild);
        d.Put(at + 4, nodes[i].nextSibling);
        d.Text(at + 8, nodes[i].moveName);
        d.Text(at + 16, nodes[i].moveId);
        d.Text(at + 24, nodes[i].callback);
        d.Text(at + 32, nodes[i].flags);
    }
    return d.Record(3, 87, 16);
}

} // namespace tools
